// BRegKey: owner of one open registry key, with single-value access,
// enumeration, and copying a key tree into a configuration file and back.
//
//   BRegKey key(HKEY_LOCAL_MACHINE);
//   if (key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Brenvik", KEY_READ) == 0)
//     key.QueryString(u"InstallDir", dir);
//
// Names, paths and texts are converted to the ANSI code page for the store
// and back. Results are the store's Win32 codes (0 success, 2 not found,
// 5 access denied, 234 more data, ...), or -1 when the call was refused
// before reaching the store: no key held, a zero root, an empty name, path
// or file. Nothing is logged; callers log and map the codes.
//
// Buffers: strings and value data are read through 260-byte buffers and
// value names through 260-character ones; anything longer gives 234. A
// string that fills the whole buffer without a terminating zero is cut at
// the buffer's end.
//
// Export file: a configuration file (config_file.h), one section per key,
// headed "HKEY_LOCAL_MACHINE\<path>" for the local-machine root and
// "HKEY_CURRENT_USER\<path>" for any other root, with the lines
//   "<name>"="<text>"            REG_SZ
//   "<name>"=dword:<8 hex digits> REG_DWORD (lower case)
// Nothing is escaped. Other value types are not written. A key with neither
// written values nor subkeys gets a heading without entries; a key with
// subkeys but no written values gets no section of its own. Entries are
// written one by one with SetConfigString, so an existing file is extended:
// sections of other keys and entries of values deleted since an earlier
// export stay. Keys come depth first in enumeration order.
//
// The object is neither copied nor shared between threads. The key held is
// closed by Close, by Open and Create before they replace it, and by the
// destructor. The predefined roots are never closed.

#ifndef PQTAL_COMMON_REGISTRY_REG_KEY_H_
#define PQTAL_COMMON_REGISTRY_REG_KEY_H_

#include <cstdint>
#include <vector>

#include "common/registry/reg_value.h"
#include "common/string/bpath.h"
#include "common/string/bwstring.h"
#include "platform/registry/registry.h"

namespace BvkStd {

// The code for "refused before reaching the store".
constexpr int32_t kRegRefused = -1;
// Win32 ERROR_INVALID_DATA: a name or text that the export file cannot
// carry (a line break; a value name containing `"=`), or, for RenameKey, a
// value that an import would not restore.
constexpr int32_t kRegErrorInvalidData = 13;
// Win32 ERROR_WRITE_FAULT: the export file could not be written.
constexpr int32_t kRegErrorWriteFault = 29;

class BRegKey {
 public:
  // Holds `key` as given (a root or an open key, which the object then
  // owns); value operations act on it until Open or Create replace it.
  explicit BRegKey(HKEY key = nullptr);
  BRegKey(const BRegKey&) = delete;
  BRegKey& operator=(const BRegKey&) = delete;
  virtual ~BRegKey();

  // Opens `path` below `root`. The path is remembered even when this fails;
  // on failure no key is held.
  int32_t Open(HKEY root, const BWString& path, uint32_t access);
  // Creates `path` below `root` with every missing level, or opens it when
  // it exists. The remembered path is not changed.
  int32_t Create(HKEY root, const BWString& path, uint32_t access, uint32_t options);
  // Deletes `path` below `root` with everything below it. The key held by
  // the object is not touched. A path made of backslashes only is refused:
  // it would name the root itself.
  int32_t DeleteKey(HKEY root, const BWString& path);
  // 0 when no key is held; else the code of closing it. No key is held
  // afterwards.
  int32_t Close();

  HKEY handle() const { return key_; }
  // The path of the last Open.
  const BWString& path() const { return path_; }

  // Reads at most 4 bytes of the value, whatever its type; `number` is set
  // only on success. A longer value gives 234.
  int32_t QueryDWORD(const BWString& name, uint32_t& number);
  // The same, reading straight into `buffer`.
  int32_t QueryDWORD(const BWString& name, BYTE (&buffer)[4]);
  // Reads at most 260 bytes, whatever the value's type, as narrow text up
  // to the first zero. A longer value gives 234 and leaves `text` as it was.
  int32_t QueryString(const BWString& name, BWString& text);
  // Reads at most `size` bytes into `buffer`; *bytes_read (optional) gets
  // the value's size. -1 for a null buffer.
  int32_t QueryBinary(const BWString& name, BYTE* buffer, uint32_t size,
                      uint32_t* bytes_read = nullptr);

  // Writes a 4-byte REG_DWORD.
  int32_t SetDWORD(const BWString& name, int32_t number);
  int32_t SetDWORD(const BWString& name, uint32_t number);
  // Writes a REG_SZ with its terminating zero; -1 for an empty text.
  int32_t SetString(const BWString& name, const BWString& text);
  // Writes a REG_BINARY of `size` bytes; -1 for null data with a size.
  int32_t SetBinary(const BWString& name, const BYTE* data, uint32_t size);
  int32_t DeleteValue(const BWString& name);

  // Appends one record per REG_SZ and REG_DWORD value of the key held, in
  // enumeration order (the list is not emptied). 0 at the end of the
  // enumeration, else the first failure: 234 for a name of more than 259
  // characters or data of more than 260 bytes of any type.
  int32_t EnumValues(std::vector<BRegValue>& values);
  // Replaces `names` by the names of the key's direct subkeys. 0 at the end
  // of the enumeration, else the first failure (234 for a name of more than
  // 259 characters), so that no caller mistakes a partial list for a
  // complete one.
  int32_t EnumSubkeys(std::vector<BWString>& names);

  // Moves a value of the key held to a new name; on failure the old value
  // stays. Names equal but for ASCII letter case name the same value, which
  // is kept as it is (0). REG_SZ is rewritten as text, REG_DWORD as a
  // number, other types byte for byte.
  int32_t RenameValue(const BWString& old_name, const BWString& new_name);

  // Writes the tree of `path` below `root` into `file` (format above). 0, or
  // the first failure: of opening or enumerating a key (so a tree with a
  // name or value too long to enumerate is not exported as complete),
  // kRegErrorWriteFault when the file cannot be written, and
  // kRegErrorInvalidData for a name or text the file cannot carry. What was
  // written before a failure stays in the file. The key held by the object
  // is not touched.
  int32_t ExportKey(HKEY root, const BWString& path, const BPath& file);
  // Creates, below `root`, the tree saved in `file` under
  // parent\old_name as parent\new_name: every section named
  // "<root prefix><parent>\<old_name>" or beginning with that and a
  // backslash, in file order. Existing keys are written into. An entry line
  // is split at the first `"=` after its opening quote. Skipped: lines
  // whose name is not a quoted name of at least one character (so the
  // unnamed value), values neither quoted nor "dword:" followed by 1 to 8
  // hexadecimal digits. A failing write ends the import with its code (-1
  // for an empty text), keeping what was written before. A file without
  // such sections gives 0; a file that cannot be read gives -1.
  int32_t ImportKey(HKEY root, const BWString& parent, const BWString& old_name,
                    const BWString& new_name, const BPath& file);
  // Moves parent\old_name to parent\new_name (merging into an existing
  // key) through an export file created with mkstemp in $TMPDIR (or /tmp),
  // readable by the owner only and deleted afterwards. The old key is
  // deleted only when the export was complete and the import succeeded; a
  // tree holding something the file cannot carry or the import would not
  // restore (other value types, the unnamed value, an empty text) is not
  // renamed (kRegErrorInvalidData). Names equal but for ASCII letter case
  // name the same key: 0, nothing changes. -1 when the new key would lie
  // inside the old one.
  int32_t RenameKey(HKEY root, const BWString& parent, const BWString& old_name,
                    const BWString& new_name);

 private:
  enum class ExportMode { kAsDescribed, kForRename };

  int32_t ExportTree(HKEY root, const BWString& path, const BPath& file, ExportMode mode);
  // ImportKey, also counting the sections it imported.
  int32_t ImportTree(HKEY root, const BWString& parent, const BWString& old_name,
                     const BWString& new_name, const BPath& file, int* sections_imported);
  // Enumerates every value, of any type, into `values`.
  int32_t EnumAllValues(std::vector<BRegValue>& values);

  HKEY key_;
  BWString path_;
};

}  // namespace BvkStd

#endif  // PQTAL_COMMON_REGISTRY_REG_KEY_H_
