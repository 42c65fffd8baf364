// The probes: long file names on a volume, the computer that holds a path,
// the folder chooser, Control Panel style applets, the TSAPI servers, and
// an ODBC connection test.

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "common/string/connection_value.h"
#include "ombrel/ombrel.h"
#include "ombrel/support.h"
#include "platform/accounts/accounts.h"
#include "platform/dynamic_library.h"
#include "platform/prompt/folder_prompt.h"
#include "platform/volume/volume_names.h"

using pqtal::platform::DynamicLibrary;

namespace {

constexpr size_t kComputerNameLength = 15;

std::string OdbcLibrarySetting() {
  const char* value = std::getenv("OMBREL_ODBC_LIBRARY");
  return value != nullptr && value[0] != '\0' ? value : "libodbc.so.2";
}

std::string QuotedValue(const std::string& value) {
  return BvkStd::QuoteConnectionValue<char>(value);
}

void Wipe(std::string* secret) {
  volatile char* p = secret->data();
  for (size_t i = 0; i < secret->size(); ++i) p[i] = 0;
  secret->clear();
}

struct OdbcFunctions {
  decltype(&::SQLAllocHandle) alloc_handle = nullptr;
  decltype(&::SQLSetEnvAttr) set_env_attr = nullptr;
  decltype(&::SQLDriverConnect) driver_connect = nullptr;
  decltype(&::SQLDisconnect) disconnect = nullptr;
  decltype(&::SQLFreeHandle) free_handle = nullptr;
};

// An ODBC handle freed with the loaded SQLFreeHandle.
class OdbcHandle {
 public:
  OdbcHandle(const OdbcFunctions& f, SQLSMALLINT type) : f_(f), type_(type) {}
  OdbcHandle(const OdbcHandle&) = delete;
  OdbcHandle& operator=(const OdbcHandle&) = delete;
  ~OdbcHandle() {
    if (handle_ != SQL_NULL_HANDLE) f_.free_handle(type_, handle_);
  }
  SQLHANDLE* address() { return &handle_; }
  SQLHANDLE get() const { return handle_; }

 private:
  const OdbcFunctions& f_;
  SQLSMALLINT type_;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

int32_t DriverConnect(const char* dsn, const char* userId, const char* password, char* errorText) {
  std::optional<DynamicLibrary> library = DynamicLibrary::Open(OdbcLibrarySetting());
  if (!library) {
    ombrel::Report(errorText, "Error loading ODBC32.DLL.\n");
    return 0;
  }
  OdbcFunctions f;
  const struct {
    void* slot;
    const char* name;
  } wanted[] = {
      {&f.alloc_handle, "SQLAllocHandle"}, {&f.set_env_attr, "SQLSetEnvAttr"},
      {&f.driver_connect, "SQLDriverConnect"}, {&f.disconnect, "SQLDisconnect"},
      {&f.free_handle, "SQLFreeHandle"},
  };
  for (const auto& w : wanted) {
    void* address = library->Symbol(w.name);
    if (address == nullptr) {
      ombrel::Report(errorText, std::string("Error finding ") + w.name + " function.\n");
      return 0;
    }
    std::memcpy(w.slot, &address, sizeof address);
  }

  OdbcHandle env(f, SQL_HANDLE_ENV);
  if (!Succeeded(f.alloc_handle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, env.address()))) {
    ombrel::Report(errorText, "Error SQLAllocHandle env.\n");
    return 0;
  }
  if (!Succeeded(f.set_env_attr(env.get(), SQL_ATTR_ODBC_VERSION,
                                reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
    ombrel::Report(errorText, "Error SQLSetEnvAttr.\n");
    return 0;
  }
  OdbcHandle dbc(f, SQL_HANDLE_DBC);
  if (!Succeeded(f.alloc_handle(SQL_HANDLE_DBC, env.get(), dbc.address()))) {
    ombrel::Report(errorText, "Error SQLAllocHandle dbc.\n");
    return 0;
  }

  // The string holds the password: it goes to the driver manager only and
  // is wiped afterwards, as is the completed string the driver returns.
  std::string connection = "DSN=" + QuotedValue(dsn != nullptr ? dsn : "") +
                           ";UID=" + QuotedValue(userId != nullptr ? userId : "") +
                           ";PWD=" + QuotedValue(password != nullptr ? password : "") +
                           ";NETWORK=dbmssocn";
  SQLCHAR completed[256] = {};
  SQLSMALLINT completed_length = 0;
  const SQLRETURN rc = f.driver_connect(
      dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(connection.data()),
      static_cast<SQLSMALLINT>(connection.size()), completed, 255, &completed_length,
      SQL_DRIVER_NOPROMPT);
  Wipe(&connection);
  volatile SQLCHAR* wipe = completed;
  for (size_t i = 0; i < sizeof completed; ++i) wipe[i] = 0;
  if (!Succeeded(rc)) {
    ombrel::Report(errorText, "Error SQLDriverConnect.\n");
    return 0;
  }
  f.disconnect(dbc.get());
  return 1;
}

}  // namespace

extern "C" {

int32_t LFNDir(const char* rootPath) {
  try {
    if (rootPath == nullptr) return 0;
    namespace volume = pqtal::platform::volume;
    return volume::AllowsLongFileNames(volume::MaxFileNameLength(rootPath)) ? 1 : 0;
  } catch (...) {
    return 0;  // the volume could not be queried
  }
}

// "//server/share/..." (or with backslashes) names its server; a path on a
// CIFS, SMB or NFS mount names the mount's server; "\x" names nothing; any
// other path, a drive path ("C:...", shortened in place to the drive) among
// them, names this computer. Names are cut to 15 characters.
int32_t GetCurrentNetworkName(char* path, char* nameOut) {
  try {
    ombrel::ApplyCodePageSetting();
    if (nameOut != nullptr) std::memset(nameOut, 0, OMBREL_NETWORK_NAME_SIZE);
    if (nameOut == nullptr) return 0;
    std::string working = path != nullptr ? path : "";
    if (working.size() >= 2 && working[1] == ':') {
      // No drive here is a network drive.
      path[2] = '\0';
      working.clear();
    }
    std::string name;
    const bool separator0 = !working.empty() && (working[0] == '/' || working[0] == '\\');
    const bool separator1 = working.size() > 1 && (working[1] == '/' || working[1] == '\\');
    if (separator0 && separator1) {
      const size_t end = working.find_first_of("/\\", 2);
      name = working.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    } else if (!working.empty() && working[0] == '\\') {
      name.clear();
    } else {
      if (!working.empty() && working[0] == '/') {
        name = pqtal::platform::volume::NetworkServerOf(working,
                                                        pqtal::platform::volume::CurrentMounts());
      }
      if (name.empty()) name = pqtal::platform::accounts::ShortHostName();
    }
    ombrel::CopyOut(nameOut, kComputerNameLength + 1, name);
    return 0;
  } catch (...) {
    return 0;
  }
}

int32_t BrowseForPelloqPC(void* owner, char* path) {
  (void)owner;
  try {
    ombrel::ApplyCodePageSetting();
    if (path == nullptr) return 0;
    std::string initial(path, strnlen(path, OMBREL_BROWSE_PATH_SIZE - 1));
    std::string chosen;
    if (pqtal::platform::prompt::ChooseFolder(initial, &chosen) !=
        pqtal::platform::prompt::FolderChoice::kChosen) {
      return 0;
    }
    if (chosen.size() >= OMBREL_BROWSE_PATH_SIZE) {
      // Cutting the path would name another folder.
      ombrel::Debug("BrowseForPelloqPC() - the chosen folder's path is too long.\n");
      return 0;
    }
    ombrel::CopyOut(path, OMBREL_BROWSE_PATH_SIZE, chosen);
    return 1;
  } catch (...) {
    return 0;
  }
}

int32_t runCPApplet(const char* appletFile) {
  if (appletFile == nullptr || appletFile[0] == '\0') return 1;
  std::optional<DynamicLibrary> library;
  try {
    library = DynamicLibrary::Open(appletFile);
  } catch (...) {
    return 2;
  }
  if (!library) return 2;
  void* address = library->Symbol("CPlApplet");
  if (address == nullptr) return 3;
  OmbrelCPlAppletProc applet;
  std::memcpy(&applet, &address, sizeof address);
  applet(nullptr, 1, 0, 0);  // initialise
  applet(nullptr, 5, 0, 0);  // open the first applet
  applet(nullptr, 7, 0, 0);  // exit
  return 0;
}

int32_t EnumTSAPITServers(OmbrelComboBox* comboBox) {
  try {
    ombrel::ApplyCodePageSetting();
    if (comboBox != nullptr && comboBox->reset != nullptr) comboBox->reset(comboBox->context);
    std::optional<DynamicLibrary> library = DynamicLibrary::Open(ombrel::TsapiLibrarySetting());
    if (!library) return 0;
    void* address = library->Symbol("acsEnumServerNames");
    if (address == nullptr) return 0;
    OmbrelAcsEnumServerNamesProc enumerate;
    std::memcpy(&enumerate, &address, sizeof address);
    OmbrelEnumServerNamesCallback callback = [](char* serverName, unsigned long lParam) -> unsigned char {
      auto* box = reinterpret_cast<OmbrelComboBox*>(lParam);
      if (box != nullptr && serverName != nullptr && box->addString != nullptr) {
        const int index = box->addString(box->context, serverName);
        if (index >= 0 && box->setSelection != nullptr) box->setSelection(box->context, index);
      }
      return 1;  // ask for the next one
    };
    const long rc = enumerate(1, callback, reinterpret_cast<unsigned long>(comboBox));
    return rc == 0 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t ISSQLDriverConnect(const char* dsn, const char* userId, const char* password,
                           char* errorText) {
  ombrel::Debug("ISSQLDriverConnect() - Begin.\n");
  try {
    ombrel::ApplyCodePageSetting();
    const int32_t result = DriverConnect(dsn, userId, password, errorText);
    if (result == 1) ombrel::Debug("ISSQLDriverConnect() - End.\n");
    return result;
  } catch (...) {
    ombrel::Report(errorText, "ISSQLDriverConnect() - Unknown exception.\n");
    return 0;
  }
}

}  // extern "C"
