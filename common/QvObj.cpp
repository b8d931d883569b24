/*
 * A tagged value: type_ selects the live member of value_, and size_ holds the byte width used by
 * raw comparisons, or a byte block's length. Text, byte blocks and dictionaries are heap storage
 * the object owns. Copying duplicates that storage, moving hands it over and leaves the source
 * nil, and Release frees it. The numeric getters convert between all numeric kinds and bool, and
 * throw NumBaseException through CheckType for any other kind. Dictionaries hold QvObj values, so
 * copying, comparing and merging recurse through them.
 */
#include "common/QvObj.h"

#include "common/NumBaseException.h"
#include "common/NumberText.h"

#include <talk_base/Logging.h>

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <sstream>
#include <utility>

// The nil value that Merge compares entries against.
const QvObj QvObjNil;

namespace {

const char kTypeNotMatch[] = "QvObj type not match";
// Messages longer than 259 characters are cut off by vsnprintf.
const size_t kMessageSize = 260;

void* HeapCopy(const void* data, size_t bytes) {
  // One byte at least: an empty block still needs an address of its own.
  void* copy = std::malloc(bytes ? bytes : 1);
  if (!copy) throw std::bad_alloc();
  if (bytes) std::memcpy(copy, data, bytes);
  return copy;
}

// A null text becomes an empty one, so text members are never null and strcmp in the comparisons
// always gets a string.
char* DuplicateText(const char* text) {
  if (!text) text = "";
  return static_cast<char*>(HeapCopy(text, std::strlen(text) + 1));
}

wchar_t* DuplicateText(const wchar_t* text) {
  if (!text) text = L"";
  return static_cast<wchar_t*>(HeapCopy(text, (std::wcslen(text) + 1) * sizeof(wchar_t)));
}

// Truncation toward zero that is defined for every input: NaN gives 0, values beyond the
// 64-bit range saturate.
int64_t TruncateToInt64(double d) {
  if (std::isnan(d)) return 0;
  // The bounds are plus and minus 2^63, which a double holds exactly. For example, 1e19 gives
  // INT64_MAX and -1e19 gives INT64_MIN.
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// Values from 2^63 up to below 2^64 convert directly, and larger ones saturate. Smaller values,
// negatives included, go through the signed truncation and wrap, so -1.0 gives UINT64_MAX and NaN
// gives 0.
uint64_t TruncateToUInt64(double d) {
  if (d >= 9223372036854775808.0) {
    return d >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(d);
  }
  return static_cast<uint64_t>(TruncateToInt64(d));
}

// Lower-cases ASCII letters only, whatever the locale.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Entry by entry, in name order, each assigned to the entry that the lookup creates.
QvDictionary* CopyDictionary(const QvDictionary& source) {
  std::unique_ptr<QvDictionary> copy(new QvDictionary);
  // operator[] creates each name in the copy. If an assignment throws, the partial copy is
  // deleted.
  for (const auto& entry : source) (*copy)[entry.first] = entry.second;
  return copy.release();
}

// Decimal as a stream writes it by default, without the cost of making a stream.
template <class Integer>
std::string IntegerText(Integer value) {
  // 24 characters hold the longest 64-bit value: 20 digits plus a sign.
  char digits[24];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Two lower-case hexadecimal digits a byte, in block order.
std::string HexText(const uint8_t* bytes, int32_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(static_cast<size_t>(count) * 2);
  for (int32_t i = 0; i < count; ++i) {
    // High nibble first, so byte 0x3A gives "3a".
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0xF]);
  }
  return text;
}

}  // namespace

// For plain kinds, size_ is the byte count that operator!= and operator< compare: 8 here and for
// 64-bit kinds, 4 for 32-bit ones, 1 for bool.
QvObj::QvObj() : type_(OT_NIL), value_(), size_(8) { value_.u64 = 0; }

QvObj::QvObj(int32_t value) : type_(OT_S32), value_(), size_(4) { value_.s32 = value; }

QvObj::QvObj(uint32_t value) : type_(OT_U32), value_(), size_(4) { value_.u32 = value; }

QvObj::QvObj(int64_t value) : type_(OT_S64), value_(), size_(8) { value_.s64 = value; }

QvObj::QvObj(uint64_t value) : type_(OT_U64), value_(), size_(8) { value_.u64 = value; }

QvObj::QvObj(float value) : type_(OT_F32), value_(), size_(4) { value_.f32 = value; }

QvObj::QvObj(double value) : type_(OT_F64), value_(), size_(8) { value_.f64 = value; }

QvObj::QvObj(bool value) : type_(OT_BLN), value_(), size_(1) { value_.bln = value; }

// size_ 4 plays no part here: text is compared by content.
QvObj::QvObj(const char* text) : type_(OT_STR), value_(), size_(4) {
  value_.str = DuplicateText(text);
}

QvObj::QvObj(const wchar_t* text) : type_(OT_WSTR), value_(), size_(4) {
  value_.wstr = DuplicateText(text);
}

// In builds without asserts, a null pointer or a negative count yields an empty block of size 0.
QvObj::QvObj(const uint8_t* bytes, int32_t count) : type_(OT_BYTES), value_(), size_(0) {
  ASSERT(bytes != nullptr || count == 0);
  ASSERT(count >= 0);
  if (!bytes || count < 0) count = 0;
  value_.bytes = static_cast<uint8_t*>(HeapCopy(bytes, static_cast<size_t>(count)));
  size_ = count;
}

QvObj::QvObj(const QvDictionary& dictionary) : type_(OT_DIC), value_(), size_(4) {
  value_.dic = CopyDictionary(dictionary);
}

QvObj::QvObj(QvRaw32 raw) : type_(OT_RAW32), value_(), size_(4) {
  value_.raw32 = static_cast<uint32_t>(raw);
}

// Starts as nil, so CopyFrom writes into an object that owns nothing.
QvObj::QvObj(const QvObj& other) : type_(OT_NIL), value_(), size_(8) { CopyFrom(other); }

// Takes the storage as it is; the source is left nil and frees nothing when destroyed.
QvObj::QvObj(QvObj&& other) noexcept : type_(other.type_), value_(other.value_), size_(other.size_) {
  other.type_ = OT_NIL;
  other.value_.u64 = 0;
  other.size_ = 8;
}

QvObj::~QvObj() { Release(); }

QvObj& QvObj::operator=(QvObj&& other) noexcept {
  if (this == &other) return *this;
  // Taken first: other may live inside the storage released below.
  const int32_t type = other.type_;
  const Value value = other.value_;
  const int32_t size = other.size_;
  other.type_ = OT_NIL;
  other.value_.u64 = 0;
  other.size_ = 8;
  Release();
  type_ = type;
  value_ = value;
  size_ = size;
  return *this;
}

QvObj& QvObj::operator=(const QvObj& other) {
  if (this == &other) return *this;
  // Copy first: the source may live inside the storage released below.
  QvObj copy(other);
  Release();
  type_ = copy.type_;
  value_ = copy.value_;
  size_ = copy.size_;
  copy.type_ = OT_NIL;  // the storage now belongs to this value
  return *this;
}

// Frees owned storage and resets to nil. Plain kinds keep their type and value, which every caller
// then overwrites.
void QvObj::Release() {
  switch (type_) {
    case OT_STR: std::free(value_.str); break;
    case OT_WSTR: std::free(value_.wstr); break;
    case OT_BYTES: std::free(value_.bytes); break;
    case OT_DIC: delete value_.dic; break;
    default: return;
  }
  type_ = OT_NIL;
  value_.u64 = 0;
  size_ = 8;
}

// Duplicates owned storage before any field is set, so a copy that throws bad_alloc leaves this
// object unchanged.
void QvObj::CopyFrom(const QvObj& other) {
  Value value = other.value_;
  switch (other.type_) {
    case OT_STR: value.str = DuplicateText(other.value_.str); break;
    case OT_WSTR: value.wstr = DuplicateText(other.value_.wstr); break;
    case OT_BYTES:
      value.bytes = static_cast<uint8_t*>(HeapCopy(other.value_.bytes, static_cast<size_t>(other.size_)));
      break;
    case OT_DIC: value.dic = CopyDictionary(*other.value_.dic); break;
    default: break;
  }
  type_ = other.type_;
  value_ = value;
  size_ = other.size_;
}

bool QvObj::IsNumeric() const {
  switch (type_) {
    case OT_S32: case OT_U32: case OT_S64: case OT_U64: case OT_F32: case OT_F64: case OT_BLN:
      return true;
    default:
      return false;
  }
}

void QvObj::CheckType(bool matches) const { NumAssert(matches, "%s", kTypeNotMatch); }

// Checks only other's names. Each is looked up here, where operator[] inserts nil when the name is
// absent, and one unequal value makes the dictionaries differ. Names present only in this
// dictionary are never compared.
bool QvObj::DictionaryDiffers(const QvObj& other) const {
  for (const auto& entry : *other.value_.dic) {
    if ((*value_.dic)[entry.first] != entry.second) return true;
  }
  return false;
}

// S32 and U32 compare by bit pattern, and so do S64 and U64; mixing 32-bit and 64-bit kinds, or
// any other kinds, is unequal. For example, int32 -1 equals uint32 0xFFFFFFFF, but int32 -1 does
// not equal int64 -1.
bool QvObj::operator==(const QvObj& other) const {
  const bool a32 = type_ == OT_S32 || type_ == OT_U32;
  const bool b32 = other.type_ == OT_S32 || other.type_ == OT_U32;
  const bool a64 = type_ == OT_S64 || type_ == OT_U64;
  const bool b64 = other.type_ == OT_S64 || other.type_ == OT_U64;
  if (a32 || a64) {
    if (a32 ? !b32 : !b64) return false;
  } else if (type_ != other.type_) {
    return false;
  }
  switch (type_) {
    case OT_NIL: return true;
    case OT_S32: case OT_U32: return value_.u32 == other.value_.u32;
    case OT_S64: case OT_U64: return std::memcmp(&value_, &other.value_, static_cast<size_t>(size_)) == 0;
    // Floating kinds compare by value here, so a NaN is unequal to itself.
    case OT_F32: return value_.f32 == other.value_.f32;
    case OT_F64: return value_.f64 == other.value_.f64;
    case OT_STR: return std::strcmp(value_.str, other.value_.str) == 0;
    case OT_WSTR: return std::wcscmp(value_.wstr, other.value_.wstr) == 0;
    case OT_RAW32: return value_.raw32 == other.value_.raw32;
    case OT_BLN: return value_.bln == other.value_.bln;
    case OT_BYTES:
      return size_ == other.size_ &&
             std::memcmp(value_.bytes, other.value_.bytes, static_cast<size_t>(size_)) == 0;
    case OT_DIC: return !DictionaryDiffers(other);
    default: return false;
  }
}

// Requires the exact same kind, unlike operator==, and compares plain kinds by their first size_
// raw bytes. So S32 against U32 with the same bits counts as different, and the doubles 0.0 and
// -0.0 differ.
bool QvObj::operator!=(const QvObj& other) const {
  if (type_ != other.type_) return true;
  switch (type_) {
    case OT_STR: return std::strcmp(value_.str, other.value_.str) != 0;
    case OT_WSTR: return std::wcscmp(value_.wstr, other.value_.wstr) != 0;
    case OT_BYTES:
      return size_ != other.size_ ||
             std::memcmp(value_.bytes, other.value_.bytes, static_cast<size_t>(size_)) != 0;
    case OT_DIC: return DictionaryDiffers(other);
    default: return std::memcmp(&value_, &other.value_, static_cast<size_t>(size_)) != 0;
  }
}

// Orders first by kind code, then text by strcmp or wcscmp, and plain kinds by memcmp of their raw
// bytes. With the little-endian layout of Windows this is not numeric order: int32 256 (bytes 00
// 01 00 00) sorts before 1 (01 00 00 00).
bool QvObj::operator<(const QvObj& other) const {
  ASSERT(type_ != OT_BYTES && type_ != OT_DIC);
  if (type_ != other.type_) return type_ < other.type_;
  switch (type_) {
    case OT_STR: return std::strcmp(value_.str, other.value_.str) < 0;
    case OT_WSTR: return std::wcscmp(value_.wstr, other.value_.wstr) < 0;
    case OT_BYTES: case OT_DIC: return false;
    default: return std::memcmp(&value_, &other.value_, static_cast<size_t>(size_)) < 0;
  }
}

// Keeps the low 32 bits of the unsigned conversion.
int32_t QvObj::ToInt32() const { return static_cast<int32_t>(ToUInt32()); }

uint32_t QvObj::ToUInt32() const {
  CheckType(IsNumeric());
  switch (type_) {
    case OT_S32: case OT_U32: return value_.u32;
    case OT_S64: case OT_U64: return static_cast<uint32_t>(value_.u64);
    case OT_F32: return static_cast<uint32_t>(TruncateToInt64(value_.f32));
    case OT_F64: return static_cast<uint32_t>(TruncateToInt64(value_.f64));
    default: return value_.bln ? 1 : 0;
  }
}

// Floats skip ToUInt64 so they saturate within the signed range: 1e19 gives INT64_MAX, not a
// wrapped negative value.
int64_t QvObj::ToInt64() const {
  if (type_ == OT_F32) return TruncateToInt64(value_.f32);
  if (type_ == OT_F64) return TruncateToInt64(value_.f64);
  return static_cast<int64_t>(ToUInt64());
}

uint64_t QvObj::ToUInt64() const {
  CheckType(IsNumeric());
  switch (type_) {
    // Sign-extended, so -1 gives UINT64_MAX.
    case OT_S32: return static_cast<uint64_t>(static_cast<int64_t>(value_.s32));
    case OT_U32: return value_.u32;
    case OT_S64: case OT_U64: return value_.u64;
    case OT_F32: return TruncateToUInt64(value_.f32);
    case OT_F64: return TruncateToUInt64(value_.f64);
    default: return value_.bln ? 1 : 0;
  }
}

float QvObj::ToFloat() const { return static_cast<float>(ToDouble()); }

double QvObj::ToDouble() const {
  CheckType(IsNumeric());
  switch (type_) {
    case OT_S32: return value_.s32;
    case OT_U32: return value_.u32;
    case OT_S64: return static_cast<double>(value_.s64);
    case OT_U64: return static_cast<double>(value_.u64);
    case OT_F32: return value_.f32;
    case OT_F64: return value_.f64;
    default: return value_.bln ? 1.0 : 0.0;
  }
}

bool QvObj::ToBool() const {
  CheckType(IsNumeric());
  switch (type_) {
    case OT_S32: case OT_U32: return value_.u32 != 0;
    case OT_S64: case OT_U64: return value_.u64 != 0;
    case OT_F32: return value_.f32 != 0.0f;
    case OT_F64: return value_.f64 != 0.0;
    default: return value_.bln;
  }
}

// Text "true" or "false", in any ASCII case, decides directly; any other text is true when
// ParseLong32 gives nonzero. Other kinds go through ToBool.
bool QvObj::ParseBool() const {
  if (type_ != OT_STR) return ToBool();
  std::string lower(value_.str);
  for (char& c : lower) c = AsciiLower(c);
  if (lower == "true") return true;
  if (lower == "false") return false;
  return ParseLong32(value_.str) != 0;
}

int32_t QvObj::ToLong() const {
  if (type_ == OT_STR) return ParseLong32(value_.str);
  return static_cast<int32_t>(ToUInt32());
}

const char* QvObj::GetString() const {
  CheckType(type_ == OT_STR);
  return value_.str;
}

const wchar_t* QvObj::GetWString() const {
  CheckType(type_ == OT_WSTR);
  return value_.wstr;
}

QvDictionary* QvObj::GetDictionary() const {
  CheckType(type_ == OT_DIC);
  return value_.dic;
}

// Returns the count and hands out the owned block without copying it; the pointer is valid until
// this value changes.
int32_t QvObj::GetBytes(uint8_t** ppBytes) const {
  CheckType(type_ == OT_BYTES);
  ASSERT(ppBytes != nullptr);
  if (ppBytes) *ppBytes = value_.bytes;
  return size_;
}

QvRaw32 QvObj::GetRaw32() const {
  CheckType(type_ == OT_RAW32);
  return static_cast<QvRaw32>(value_.raw32);
}

// Writes the numeric kinds and raw32 to either stream type. Bool is not written here. It returns
// false for the other kinds, so ToWString falls through to its own cases.
template <class Stream>
bool QvObj::WriteNumber(Stream& os) const {
  switch (type_) {
    case OT_S32: os << value_.s32; break;
    case OT_U32: os << value_.u32; break;
    case OT_S64: os << value_.s64; break;
    case OT_U64: os << value_.u64; break;
    case OT_F32: os << value_.f32; break;
    case OT_F64: os << value_.f64; break;
    case OT_RAW32: os << value_.raw32; break;
    default: return false;
  }
  return true;
}

// Integers go through to_chars; floats go through a default stream with 6 significant digits. Wide
// text and dictionaries give an empty string.
std::string QvObj::ToString() const {
  switch (type_) {
    case OT_S32: return IntegerText(value_.s32);
    case OT_U32: return IntegerText(value_.u32);
    case OT_S64: return IntegerText(value_.s64);
    case OT_U64: return IntegerText(value_.u64);
    case OT_RAW32: return IntegerText(value_.raw32);
    case OT_NIL: return "(nil)";
    case OT_STR: return value_.str;
    case OT_BLN: return value_.bln ? "true" : "false";
    case OT_BYTES: return HexText(value_.bytes, size_);
    default: break;
  }
  std::ostringstream os;
  WriteNumber(os);  // floating point; wide text and dictionaries have no narrow form
  return os.str();
}

// Unlike ToString, bytes print as the block's address in hex, not its content. Narrow text widens
// byte by byte, so each byte becomes the code point of the same value. A dictionary gives an empty
// string.
std::wstring QvObj::ToWString() const {
  std::wostringstream os;
  if (WriteNumber(os)) return os.str();
  switch (type_) {
    case OT_NIL: os << L"(nil)"; break;
    case OT_STR:
      for (const char* p = value_.str; *p; ++p) os.put(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
      break;
    case OT_BLN: os << (value_.bln ? L"true" : L"false"); break;
    case OT_WSTR: os << value_.wstr; break;
    case OT_BYTES: os << std::hex << static_cast<const void*>(value_.bytes); break;
    default: break;
  }
  return os.str();
}

// Unless both values are dictionaries, other replaces this value. Otherwise each name of other is
// merged into the same name here: absent or nil entries take other's value, and existing ones
// merge recursively, so nested dictionaries keep their own extra names while scalars are
// overwritten.
QvObj& QvObj::Merge(const QvObj& other) {
  if (type_ != OT_DIC || other.type_ != OT_DIC) return *this = other;
  // Merging a dictionary into itself would change nothing, so it returns at once.
  if (this == &other) return *this;
  for (const auto& entry : *other.value_.dic) {
    QvObj& mine = (*value_.dic)[entry.first];
    if (mine == QvObjNil) {
      mine = entry.second;
    } else {
      mine.Merge(entry.second);
    }
  }
  return *this;
}

// Formats only when the condition fails, then throws through NumThrow. The "%s" pass-through keeps
// a percent sign in the message from being read as a format.
void QvObj::NumAssert(bool condition, const char* format, ...) {
  if (condition) return;
  char message[kMessageSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  NumThrow("%s", message);
}

void QvObj::NumThrow(const char* format, ...) {
  char message[kMessageSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // Logged at info level, then thrown as a NumBaseException that carries the same truncated text.
  LOG(LS_INFO) << "NUM_EXCEPT" << ": " << message;
  throw NumBaseException(message);
}
