// Parsing and building a typical device-activation request with the translator, against
// expat alone with empty handlers over the same bytes. Expat is given a hash salt at each
// reset, as the kit's parser does, so that neither side asks the system for random bytes
// per parse. Prints how fast the translator parses compared with expat (1.0 means as fast;
// the aim is at least 0.8), from alternating blocks of both.
#include "common/CommandMsgKind.h"
#include "common/XMLCommandMsgTranslator.h"
#include "Interleaved.h"
#include "RecordingReporter.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

QvDictionary ActivationArguments() {
  QvDictionary values;
  values["AppID"] = QvObj("com.example.mirror");
  values["MinSampleRate"] = QvObj(8000);
  values["MaxSampleRate"] = QvObj(48000);
  values["Index"] = QvObj(0);
  values["Annotator"] = QvObj(L"Living room camera");
  values["FormatCount"] = QvObj(3u);
  values["Width0"] = QvObj(1920);
  values["Height0"] = QvObj(1080);
  values["FrameRate0"] = QvObj(30);
  values["Width1"] = QvObj(1280);
  values["Height1"] = QvObj(720);
  values["FrameRate1"] = QvObj(60);
  values["Mirror"] = QvObj(false);
  return values;
}

const std::string& RequestText() {
  static const std::string text = [] {
    XMLCommandMsgTranslator translator;
    return translator.BuildCommandMsgText(CMD_MSG_REQUEST, "UVCActivateDevice", ActivationArguments(), true);
  }();
  return text;
}

void BM_TranslatorParse(benchmark::State& state) {
  XMLCommandMsgTranslator translator;
  const std::string& text = RequestText();
  std::string name;
  QvDictionary values;
  bool reply = false;
  for (auto _ : state) {
    if (!translator.ParseCommandMsg(0, text.data(), text.size(), &name, &values, &reply)) {
      state.SkipWithError("parse failed");
      break;
    }
    benchmark::DoNotOptimize(values);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

const double kTargetRatio = 0.8;
const unsigned long kHashSalt = 0x5A17;

void XMLCALL EmptyStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL EmptyEnd(void*, const XML_Char*) {}
void XMLCALL EmptyText(void*, const XML_Char*, int) {}

// One reset parse of expat alone, salted as the kit's parser is.
bool ExpatParse(XML_Parser parser, const std::string& text) {
  XML_ParserReset(parser, "UTF-8");
  XML_SetHashSalt(parser, kHashSalt);
  XML_SetElementHandler(parser, EmptyStart, EmptyEnd);
  XML_SetCharacterDataHandler(parser, EmptyText);
  return XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
}

void BM_ExpatParse(benchmark::State& state) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  const std::string& text = RequestText();
  for (auto _ : state) {
    if (!ExpatParse(parser, text)) {
      state.SkipWithError("expat failed");
      break;
    }
  }
  XML_ParserFree(parser);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Translator parse time against expat's, in alternating blocks: expat time / translator time.
double InterleavedRatio(double* translatorSeconds, double* expatSeconds) {
  XMLCommandMsgTranslator translator;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  const std::string& text = RequestText();
  std::string name;
  QvDictionary values;
  bool reply = false;
  bool ok = true;
  InterleavedTimes times = TimeInterleaved(
      [&] { ok = translator.ParseCommandMsg(0, text.data(), text.size(), &name, &values, &reply) && ok; },
      [&] { ok = ExpatParse(parser, text) && ok; }, 21);
  XML_ParserFree(parser);
  *translatorSeconds = times.first;
  *expatSeconds = times.second;
  return ok ? times.ratio : 0;
}

void BM_TranslatorBuild(benchmark::State& state) {
  XMLCommandMsgTranslator translator;
  const QvDictionary values = ActivationArguments();
  for (auto _ : state) {
    char* buffer = nullptr;
    const int32_t length = translator.BuildCommandMsg(CMD_MSG_REQUEST, "UVCActivateDevice", values, true, &buffer);
    benchmark::DoNotOptimize(length);
    std::free(buffer);
  }
}

BENCHMARK(BM_TranslatorParse);
BENCHMARK(BM_ExpatParse);
BENCHMARK(BM_TranslatorBuild);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("request: %zu bytes\n", RequestText().size());
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double translatorSeconds = 0;
  double expatSeconds = 0;
  const double ratio = InterleavedRatio(&translatorSeconds, &expatSeconds);
  std::printf("alternating blocks, medians: translator %.2f us, salted expat %.2f us per parse\n",
              translatorSeconds * 1e6, expatSeconds * 1e6);
  const bool met = ratio >= kTargetRatio;
  std::printf("translator parse speed / salted expat parse speed: %.2f (target at least %.2f): %s\n", ratio,
              kTargetRatio, met ? "met" : "MISSED");
  benchmark::Shutdown();
  return met ? 0 : 1;
}
