// The registry: a hierarchical key store with the Win32 registry's calling
// shape, kept in files under a state directory.
//
// Roots HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER. Key and value names compare
// without regard to ASCII letter case and keep the case they were created
// with; key paths use '\' between levels. Names and string data are narrow
// text in the process's ANSI code page (the store keeps them as UTF-8).
// Value types REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY, REG_MULTI_SZ.
// Results are Win32 error codes: ERROR_SUCCESS (0), ERROR_FILE_NOT_FOUND (2),
// ERROR_ACCESS_DENIED (5), ERROR_INVALID_HANDLE (6), ERROR_INVALID_PARAMETER
// (87), ERROR_MORE_DATA (234), ERROR_NO_MORE_ITEMS (259), ...
//
// Storage: one readable text file per root under the state directory
// (default /var/lib/pqtal/registry; the environment variable
// PQTAL_REGISTRY_DIR overrides it). Every change is written crash-safely
// (temporary file, fsync, rename) under an exclusive file lock, re-reading
// the file first, so two processes changing different values both keep
// their change. The subtree HKEY_LOCAL_MACHINE\SOFTWARE\ODBC\ODBC.INI is the
// ODBC driver manager's own system data-source file (odbc.ini, located as
// unixODBC locates it): each data source is a key whose string values are
// that section's entries.
//
// A key opened without write access (KEY_WRITE bits) refuses changes with
// ERROR_ACCESS_DENIED. Handles are safe to use from several threads.

#ifndef PQTAL_PLATFORM_REGISTRY_REGISTRY_H_
#define PQTAL_PLATFORM_REGISTRY_REGISTRY_H_

#include <cstdint>

using LONG = int32_t;
using DWORD = uint32_t;
using REGSAM = uint32_t;
using BYTE = uint8_t;

struct RegistryKeyHandle;
using HKEY = RegistryKeyHandle*;

// Predefined roots (not real handles; never closed).
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADDB = 1009;
constexpr LONG ERROR_BADKEY = 1010;
constexpr LONG ERROR_CANTREAD = 1012;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr LONG ERROR_KEY_DELETED = 1018;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM DELETE_ACCESS = 0x00010000;  // Win32 DELETE
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens `sub_key` below `key` (a root or an open handle). An empty or null
// sub_key opens a new handle to `key` itself.
LONG RegOpenKeyEx(HKEY key, const char* sub_key, DWORD options, REGSAM access, HKEY* result);

// Creates `sub_key` below `key` with every missing level, or opens it when it
// exists. *disposition (optional) tells which.
LONG RegCreateKeyEx(HKEY key, const char* sub_key, DWORD reserved, const char* class_name,
                    DWORD options, REGSAM access, const void* security, HKEY* result,
                    DWORD* disposition);

LONG RegCloseKey(HKEY key);

// Reads a value (null or "" names the key's unnamed value). With data null
// only *type and the size are reported. *data_size is in: the buffer size,
// out: the value's size; a buffer too small gives ERROR_MORE_DATA. String
// data includes its terminating zero.
LONG RegQueryValueEx(HKEY key, const char* value_name, DWORD* reserved, DWORD* type, BYTE* data,
                     DWORD* data_size);

LONG RegSetValueEx(HKEY key, const char* value_name, DWORD reserved, DWORD type, const BYTE* data,
                   DWORD data_size);

LONG RegDeleteValue(HKEY key, const char* value_name);

// Deletes `sub_key` (or, when empty, every subkey and value of `key`) with
// everything below it.
LONG RegDeleteTree(HKEY key, const char* sub_key);

// Deletes `sub_key`, which must have no subkeys.
LONG RegDeleteKey(HKEY key, const char* sub_key);

// Enumeration by index, in a stable order (the order of creation).
// *name_size: in, the name buffer's size in characters including the
// terminator; out, the name's length without it.
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* name_size, DWORD* reserved,
                  char* class_name, DWORD* class_size, void* last_write_time);
LONG RegEnumValue(HKEY key, DWORD index, char* value_name, DWORD* value_name_size, DWORD* reserved,
                  DWORD* type, BYTE* data, DWORD* data_size);

// Forgets the cached stores, so that the next call reads PQTAL_REGISTRY_DIR
// and ODBCSYSINI again and reloads every file. For tests that point the
// registry at a new directory; open handles stay valid (they name keys by
// path) and are resolved against the new stores.
void RegResetCacheForTesting();

#endif  // PQTAL_PLATFORM_REGISTRY_REGISTRY_H_
