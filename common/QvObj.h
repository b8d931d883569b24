#pragma once
// The tagged value of command messages: a type code, an 8-byte value slot and a size.
// Text, wide text, byte blocks and dictionaries are owned deep copies.
#include <cstdint>
#include <map>
#include <string>

class QvObj;
typedef std::map<std::string, QvObj> QvDictionary;

enum QvObjType {
  OT_NIL = 0,
  OT_S32 = 1,
  OT_U32 = 2,
  OT_S64 = 3,
  OT_U64 = 4,
  OT_F32 = 5,
  OT_F64 = 6,
  OT_STR = 7,
  OT_RAW32 = 8,
  OT_BLN = 9,
  OT_DIC = 10,
  OT_WSTR = 11,
  OT_BYTES = 12,
};

// An opaque 32-bit value without numeric meaning.
enum class QvRaw32 : uint32_t {};

class QvObj {
 public:
  QvObj();
  QvObj(int32_t value);
  QvObj(uint32_t value);
  QvObj(int64_t value);
  QvObj(uint64_t value);
  QvObj(float value);
  QvObj(double value);
  QvObj(bool value);
  QvObj(const char* text);
  QvObj(const wchar_t* text);
  // bytes must not be null.
  QvObj(const uint8_t* bytes, int32_t count);
  explicit QvObj(const QvDictionary& dictionary);
  explicit QvObj(QvRaw32 raw);
  QvObj(const QvObj& other);
  // Takes over the storage; other is left nil.
  QvObj(QvObj&& other) noexcept;
  ~QvObj();

  QvObj& operator=(const QvObj& other);
  QvObj& operator=(QvObj&& other) noexcept;

  // Comparing two dictionaries adds the names that only the right one holds to the left
  // one as nil entries. Equality lets 32-bit (and 64-bit) signed and unsigned values meet;
  // inequality does not, and compares numbers byte-wise.
  bool operator==(const QvObj& other) const;
  bool operator!=(const QvObj& other) const;
  // Not for byte blocks or dictionaries. Values of one type compare byte-wise in memory order.
  bool operator<(const QvObj& other) const;

  int32_t ToInt32() const;
  uint32_t ToUInt32() const;
  int64_t ToInt64() const;
  uint64_t ToUInt64() const;
  float ToFloat() const;
  double ToDouble() const;
  bool ToBool() const;
  bool ParseBool() const;
  int32_t ToLong() const;

  int32_t GetType() const { return type_; }
  const char* GetString() const;
  const wchar_t* GetWString() const;
  QvDictionary* GetDictionary() const;
  // ppBytes must not be null.
  int32_t GetBytes(uint8_t** ppBytes) const;
  QvRaw32 GetRaw32() const;
  const void* GetData() const { return &value_; }
  int32_t GetSize() const { return size_; }

  std::string ToString() const;
  std::wstring ToWString() const;
  std::string AsString() const { return ToString(); }

  // Merges other into this value: dictionaries entry by entry, recursively; otherwise other
  // replaces this value.
  QvObj& Merge(const QvObj& other);

  static void NumAssert(bool condition, const char* format, ...);
  [[noreturn]] static void NumThrow(const char* format, ...);

 private:
  union Value {
    int32_t s32;
    uint32_t u32;
    int64_t s64;
    uint64_t u64;
    float f32;
    double f64;
    bool bln;
    uint32_t raw32;
    char* str;
    wchar_t* wstr;
    QvDictionary* dic;
    uint8_t* bytes;
  };

  void Release();
  void CopyFrom(const QvObj& other);
  void CheckType(bool matches) const;
  bool IsNumeric() const;
  bool DictionaryDiffers(const QvObj& other) const;
  // The numbers' text forms, shared by the narrow and the wide stream; false for other types.
  template <class Stream>
  bool WriteNumber(Stream& os) const;

  int32_t type_;
  Value value_;
  int32_t size_;
};

// The nil value against which handlers test whether an argument was given.
extern const QvObj QvObjNil;
