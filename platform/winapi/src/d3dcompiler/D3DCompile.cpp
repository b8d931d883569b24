// D3DCompile: HLSL compiled by shaderc into SPIR-V, the byte code our devices run.
#include <d3dcompiler.h>
#include <shaderc/shaderc.h>

#include <cstring>
#include <memory>
#include <string>

#include "d3dcompiler/D3DBlob.h"
#include "vulkan/GpuDevice.h"

namespace winapi::d3dcompiler {
namespace {

// A profile "vs_5_0" or "ps_4_1": the stage and a shader model of 4 or 5.
bool StageOf(const char* target, shaderc_shader_kind* kind) {
  // Only the fixed six-character form passes: two stage letters, an underscore, model 4 or 5, an
  // underscore, then minor 0 or 1. For example "ps_4_1" passes, while "vs_3_0" and "ps_5_1a" fail.
  if (!target || std::strlen(target) != 6 || target[2] != '_' || target[4] != '_') return false;
  if (target[3] != '4' && target[3] != '5') return false;
  if (target[5] < '0' || target[5] > '1') return false;
  // The first two characters choose the shaderc kind: ps maps to fragment, hs to tessellation
  // control and ds to tessellation evaluation.
  std::string stage(target, 2);
  if (stage == "vs") *kind = shaderc_vertex_shader;
  else if (stage == "ps") *kind = shaderc_fragment_shader;
  else if (stage == "gs") *kind = shaderc_geometry_shader;
  else if (stage == "hs") *kind = shaderc_tess_control_shader;
  else if (stage == "ds") *kind = shaderc_tess_evaluation_shader;
  else if (stage == "cs") *kind = shaderc_compute_shader;
  else return false;
  return true;
}

// Carries the caller's ID3DInclude to the shaderc callbacks through their user-data pointer.
struct IncludeContext {
  ID3DInclude* handler;
};

// One include answer. result points into name and content, so all three live in one heap object
// until ReleaseInclude deletes it.
struct IncludeData {
  shaderc_include_result result{};
  std::string name;
  std::string content;
};

// Asks the handler to open the file, copies its bytes into owned storage and closes it at once, so
// the handler's buffer is not needed after this call.
shaderc_include_result* ResolveInclude(void* user, const char* requested, int type, const char*, size_t) {
  auto* context = static_cast<IncludeContext*>(user);
  auto* data = new IncludeData();
  data->name = requested;
  LPCVOID bytes = nullptr;
  UINT size = 0;
  // shaderc's relative (quoted) includes are asked for as D3D_INCLUDE_LOCAL, and all others as
  // D3D_INCLUDE_SYSTEM.
  D3D_INCLUDE_TYPE kind = type == shaderc_include_type_relative ? D3D_INCLUDE_LOCAL : D3D_INCLUDE_SYSTEM;
  if (context->handler && SUCCEEDED(context->handler->Open(kind, requested, nullptr, &bytes, &size)) && bytes) {
    data->content.assign(static_cast<const char*>(bytes), size);
    context->handler->Close(bytes);
  } else {
    data->name.clear();  // an empty name tells the compiler the include failed
    // The failure text goes in content, where shaderc reports it as the error when the name is
    // empty.
    data->content = std::string("cannot open include file ") + requested;
  }
  data->result.source_name = data->name.c_str();
  data->result.source_name_length = data->name.size();
  data->result.content = data->content.c_str();
  data->result.content_length = data->content.size();
  // ReleaseInclude finds the whole IncludeData again through user_data.
  data->result.user_data = data;
  return &data->result;
}

void ReleaseInclude(void*, shaderc_include_result* result) { delete static_cast<IncludeData*>(result->user_data); }

struct CompilerDeleter {
  void operator()(shaderc_compiler_t compiler) const { shaderc_compiler_release(compiler); }
};
struct OptionsDeleter {
  void operator()(shaderc_compile_options_t options) const { shaderc_compile_options_release(options); }
};
struct ResultDeleter {
  void operator()(shaderc_compilation_result_t result) const { shaderc_result_release(result); }
};

// Options for one compile: HLSL to Vulkan 1.1 SPIR-V, with each register kind offset by its own
// binding base. Textures start at 0, samplers at kSamplerBindingBase, constant buffers at 32 and
// UAVs at 48, which keeps the kinds apart.
shaderc_compile_options_t MakeOptions(const D3D_SHADER_MACRO* defines, UINT flags, IncludeContext* include) {
  shaderc_compile_options_t options = shaderc_compile_options_initialize();
  shaderc_compile_options_set_source_language(options, shaderc_source_language_hlsl);
  shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_1);
  // Registers keep their numbers: t# and s# become the bindings of the device's layout.
  shaderc_compile_options_set_hlsl_io_mapping(options, true);
  shaderc_compile_options_set_auto_map_locations(options, true);
  shaderc_compile_options_set_binding_base(options, shaderc_uniform_kind_texture, 0);
  shaderc_compile_options_set_binding_base(options, shaderc_uniform_kind_sampler, gpu::kSamplerBindingBase);
  shaderc_compile_options_set_binding_base(options, shaderc_uniform_kind_buffer, 32);
  shaderc_compile_options_set_binding_base(options, shaderc_uniform_kind_unordered_access_view, 48);
  // Optimization is off only with SKIP_OPTIMIZATION; otherwise every compile optimizes for
  // performance.
  if (flags & D3DCOMPILE_SKIP_OPTIMIZATION) shaderc_compile_options_set_optimization_level(options, shaderc_optimization_level_zero);
  else shaderc_compile_options_set_optimization_level(options, shaderc_optimization_level_performance);
  if (flags & D3DCOMPILE_DEBUG) shaderc_compile_options_set_generate_debug_info(options);
  if (flags & D3DCOMPILE_WARNINGS_ARE_ERRORS) shaderc_compile_options_set_warnings_as_errors(options);
  // The macro array ends at the first entry with a null Name. A null Definition defines the macro
  // as empty.
  for (const D3D_SHADER_MACRO* define = defines; define && define->Name; ++define) {
    const char* value = define->Definition ? define->Definition : "";
    shaderc_compile_options_add_macro_definition(options, define->Name, std::strlen(define->Name), value,
                                                 std::strlen(value));
  }
  // Include callbacks are set only when the caller gave a handler. include points at an
  // IncludeContext on D3DCompile's stack, which lives through the compile.
  if (include->handler) shaderc_compile_options_set_include_callbacks(options, ResolveInclude, ReleaseInclude, include);
  return options;
}

}  // namespace
}  // namespace winapi::d3dcompiler

extern "C" HRESULT WINAPI D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pSourceName,
                                     const D3D_SHADER_MACRO* pDefines, ID3DInclude* pInclude, LPCSTR pEntrypoint,
                                     LPCSTR pTarget, UINT Flags1, UINT Flags2, ID3DBlob** ppCode,
                                     ID3DBlob** ppErrorMsgs) {
  using namespace winapi::d3dcompiler;
  // Both outputs are cleared first, so every failure path leaves them null.
  if (ppCode) *ppCode = nullptr;
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  if (!pSrcData || !ppCode || !pTarget) return E_INVALIDARG;
  // A failure with a message puts it in an error blob when the caller asked for one, and reports
  // E_FAIL.
  auto fail = [&](const std::string& message) {
    if (ppErrorMsgs) *ppErrorMsgs = D3DBlob::FromText(message);
    return E_FAIL;
  };
  shaderc_shader_kind kind;
  if (!StageOf(pTarget, &kind)) return fail(std::string("error X3501: invalid or unsupported target '") + pTarget + "'\n");
  if (!pEntrypoint || !*pEntrypoint) return fail("error X3501: an entry point is required\n");
  // The standard-include sentinel is refused here rather than being used as a handler object.
  if (pInclude == D3D_COMPILE_STANDARD_FILE_INCLUDE) return fail("error X1507: the standard file include is not served\n");

  // The compiler, options and result are owned by unique_ptrs with shaderc release deleters, so
  // every early return frees them.
  std::unique_ptr<std::remove_pointer_t<shaderc_compiler_t>, CompilerDeleter> compiler(shaderc_compiler_initialize());
  if (!compiler) return E_OUTOFMEMORY;
  IncludeContext include{pInclude};
  std::unique_ptr<std::remove_pointer_t<shaderc_compile_options_t>, OptionsDeleter> options(
      MakeOptions(pDefines, Flags1, &include));
  std::unique_ptr<std::remove_pointer_t<shaderc_compilation_result_t>, ResultDeleter> result(
      shaderc_compile_into_spv(compiler.get(), static_cast<const char*>(pSrcData), SrcDataSize, kind,
                               pSourceName ? pSourceName : "memory", pEntrypoint, options.get()));
  if (!result) return E_OUTOFMEMORY;
  // Read before the status check, because warnings also come with success; they are returned in
  // the error blob at the end.
  std::string messages = shaderc_result_get_error_message(result.get());
  if (shaderc_result_get_compilation_status(result.get()) != shaderc_compilation_status_success)
    return fail(messages.empty() ? "error: the shader did not compile\n" : messages);
  *ppCode = D3DBlob::FromBytes(shaderc_result_get_bytes(result.get()), shaderc_result_get_length(result.get()));
  if (!*ppCode) return E_OUTOFMEMORY;
  if (ppErrorMsgs && !messages.empty()) *ppErrorMsgs = D3DBlob::FromText(messages);
  return S_OK;
}

// Makes a zero-filled blob of Size bytes. A Size of 0 gives a blob whose buffer pointer is null.
extern "C" HRESULT WINAPI D3DCreateBlob(SIZE_T Size, ID3DBlob** ppBlob) {
  if (!ppBlob) return E_INVALIDARG;
  *ppBlob = winapi::d3dcompiler::D3DBlob::FromBytes(nullptr, Size);
  return *ppBlob ? S_OK : E_OUTOFMEMORY;
}
