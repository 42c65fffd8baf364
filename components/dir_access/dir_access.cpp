// The directory client component over OpenLDAP's libldap.
//
// Layout below the configured base DN (ldif/layout.ldif):
//   cn=<service>,ou=Services        applicationProcess + labeledURIObject:
//                                   labeledURI the object reference,
//                                   description, and host (with
//                                   extensibleObject) the host name
//   cn=<key>,cn=<application>,ou=Applications
//                                   applicationProcess: description the value
//   anything below ou=People        inetOrgPerson: employeeNumber the agent
//                                   ID, displayName (else cn) the name/ID
//                                   text, telephoneNumber the extension
//
// Names reach the directory only as escaped RDN values or escaped filter
// values, so no text of a caller can name another entry or widen a search.

// The component's functions are the only symbols the library exports.
#pragma GCC visibility push(default)
#include "server/host/dir_access.h"
#pragma GCC visibility pop

// <ldap.h> needs struct timeval declared first.
#include <sys/time.h>

#include <ldap.h>

#include <memory>
#include <strings.h>

#include <string>
#include <vector>

#include "common/string/format.h"
#include "components/dir_access/directory_settings.h"
#include "components/dir_access/ldap_text.h"
#include "platform/thread_annotations.h"

namespace dir_access {

SServiceInfo::SServiceInfo() = default;
SServiceInfo::~SServiceInfo() = default;
SAgentInfo::SAgentInfo() = default;
SAgentInfo::~SAgentInfo() = default;

namespace {

using BvkStd::BLog;
using BvkStd::BWString;
using BvkStd::Format;
using internal::DirectorySettings;

// Statuses of the component's own; every other non-zero status is the
// libldap result code of the failed operation (32 for a missing entry).
constexpr int32_t kStatusSettings = -1000;   // settings missing or unusable
constexpr int32_t kStatusArgument = -1001;   // a name the directory cannot hold
constexpr int32_t kStatusData = -1002;       // an entry without the expected data
constexpr int32_t kStatusAmbiguous = -1003;  // several employees with one ID

constexpr char kServices[] = "ou=Services";
constexpr char kApplications[] = "ou=Applications";
constexpr char kPeople[] = "ou=People";

constexpr char kServiceClass[] = "applicationProcess";
constexpr char kUriClass[] = "labeledURIObject";
constexpr char kExtensibleClass[] = "extensibleObject";
constexpr char kReferenceAttribute[] = "labeledURI";
constexpr char kHostAttribute[] = "host";
constexpr char kDescriptionAttribute[] = "description";

constexpr int kDebugLevel = 2;

struct LdapUnbind {
  void operator()(LDAP* ld) const { ldap_unbind_ext_s(ld, nullptr, nullptr); }
};
using LdapHandle = std::unique_ptr<LDAP, LdapUnbind>;

struct MessageFree {
  void operator()(LDAPMessage* message) const { ldap_msgfree(message); }
};
using MessageHandle = std::unique_ptr<LDAPMessage, MessageFree>;

bool IsConnectionLost(int rc) {
  return rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR || rc == LDAP_TIMEOUT;
}

// "<what>: <libldap's text> (<code>)", with the server's diagnostic text.
BWString LdapError(LDAP* ld, int rc, const BWString& what) {
  BWString text = Format(u"%s: %S (%d)", what, ldap_err2string(rc), rc);
  char* diagnostic = nullptr;
  if (ld != nullptr && ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == 0 &&
      diagnostic != nullptr) {
    BWString decoded;
    if (*diagnostic != '\0' && internal::FromUtf8(diagnostic, &decoded)) {
      text += u": ";
      text += decoded;
    }
    ldap_memfree(diagnostic);
  }
  return text;
}

BWString Shown(const std::string& utf8) {
  BWString text;
  if (!internal::FromUtf8(utf8, &text)) text = u"(not UTF-8)";
  return text;
}

// Every value of `attribute` of `entry`, as UTF-8 text.
std::vector<std::string> Values(LDAP* ld, LDAPMessage* entry, const char* attribute) {
  std::vector<std::string> values;
  berval** found = ldap_get_values_len(ld, entry, attribute);
  if (found == nullptr) return values;
  for (berval** value = found; *value != nullptr; ++value) {
    values.emplace_back((*value)->bv_val, (*value)->bv_len);
  }
  ldap_value_free_len(found);
  return values;
}

// The first value of `attribute` decoded into `text`; empty when there is
// none. False for a value that is not UTF-8.
bool FirstValue(LDAP* ld, LDAPMessage* entry, const char* attribute, BWString* text) {
  const std::vector<std::string> values = Values(ld, entry, attribute);
  if (values.empty()) {
    text->clear();
    return true;
  }
  return internal::FromUtf8(values.front(), text);
}

// The value of the entry's own RDN (the name as the directory keeps it).
bool RdnValue(LDAP* ld, LDAPMessage* entry, BWString* text) {
  char* dn_text = ldap_get_dn(ld, entry);
  if (dn_text == nullptr) return false;
  LDAPDN dn = nullptr;
  bool ok = ldap_str2dn(dn_text, &dn, LDAP_DN_FORMAT_LDAPV3) == LDAP_SUCCESS && dn != nullptr &&
            dn[0] != nullptr && dn[0][0] != nullptr;
  if (ok) {
    const berval& value = dn[0][0]->la_value;
    ok = internal::FromUtf8(std::string_view(value.bv_val, value.bv_len), text);
  }
  if (dn != nullptr) ldap_dnfree(dn);
  ldap_memfree(dn_text);
  return ok;
}

// An attribute of an add or modify request, owning its values.
class Mod {
 public:
  Mod(int op, const char* attribute, std::vector<std::string> values)
      : values_(std::move(values)) {
    for (std::string& value : values_) {
      bervals_.push_back(berval{static_cast<ber_len_t>(value.size()), value.data()});
    }
    for (berval& value : bervals_) pointers_.push_back(&value);
    pointers_.push_back(nullptr);
    mod_.mod_op = op | LDAP_MOD_BVALUES;
    mod_.mod_type = const_cast<char*>(attribute);
    mod_.mod_bvalues = pointers_.data();
  }
  Mod(const Mod&) = delete;
  Mod& operator=(const Mod&) = delete;
  LDAPMod* get() { return &mod_; }

 private:
  std::vector<std::string> values_;
  std::vector<berval> bervals_;
  std::vector<berval*> pointers_;
  LDAPMod mod_{};
};

// The list libldap takes: pointers to the mods, ending in a null pointer.
std::vector<LDAPMod*> ModList(const std::vector<std::unique_ptr<Mod>>& mods) {
  std::vector<LDAPMod*> list;
  for (const auto& mod : mods) list.push_back(mod->get());
  list.push_back(nullptr);
  return list;
}

class DirectoryClient {
 public:
  int32_t ResetLog(BLog* log) {
    pqtal::MutexLock lock(mutex_);
    log_ = log;
    Debug(u"dir_access::ResetLog", u"The directory client logs here now.\n");
    return 0;
  }

  int32_t SetKeepAlive(bool keep_alive) {
    pqtal::MutexLock lock(mutex_);
    keep_alive_ = keep_alive;
    if (!keep_alive_) Close(u"dir_access::SetLDAPConnKeepAlive");
    Debug(u"dir_access::SetLDAPConnKeepAlive", u"keep-alive %s\n", keep_alive ? u"on" : u"off");
    return 0;
  }

  int32_t Disconnect() {
    pqtal::MutexLock lock(mutex_);
    Close(u"dir_access::Disconnect");
    return 0;
  }

  int32_t GetService(const BWString& name, SServiceInfo& info, BWString& error) {
    static constexpr char16_t kLabel[] = u"dir_access::GetService";
    pqtal::MutexLock lock(mutex_);
    return Run(kLabel, error, [&](LDAP* ld) PQTAL_REQUIRES(mutex_) -> int32_t {
      std::string dn;
      if (!EntryDn(name, u"service name", kServices, &dn, error)) return kStatusArgument;
      const char* attributes[] = {kReferenceAttribute, kHostAttribute, kDescriptionAttribute,
                                  nullptr};
      MessageHandle result;
      const std::string filter = std::string("(objectClass=") + kServiceClass + ")";
      int32_t rc = Search(ld, dn, LDAP_SCOPE_BASE, filter, attributes, 0, &result, error);
      if (rc == LDAP_NO_SUCH_OBJECT) error = Format(u"no service entry %s", Shown(dn));
      if (rc != 0) return rc;
      LDAPMessage* entry = ldap_first_entry(ld, result.get());
      if (entry == nullptr) {
        error = Format(u"entry %s is not a service (%S)", Shown(dn), kServiceClass);
        return LDAP_NO_SUCH_OBJECT;
      }
      SServiceInfo found;
      if (!RdnValue(ld, entry, &found.serviceName) ||
          !FirstValue(ld, entry, kReferenceAttribute, &found.objectReference) ||
          !FirstValue(ld, entry, kHostAttribute, &found.hostName) ||
          !FirstValue(ld, entry, kDescriptionAttribute, &found.description)) {
        error = Format(u"service entry %s holds text that is not UTF-8", Shown(dn));
        return kStatusData;
      }
      info = std::move(found);
      Debug(kLabel, u"%s: reference of %d characters\n", Shown(dn),
            static_cast<int>(info.objectReference.size()));
      return 0;
    });
  }

  int32_t AddService(const SServiceInfo& info, BWString& error) {
    static constexpr char16_t kLabel[] = u"dir_access::AddService";
    pqtal::MutexLock lock(mutex_);
    return Run(kLabel, error, [&](LDAP* ld) PQTAL_REQUIRES(mutex_) -> int32_t {
      std::string dn;
      if (!EntryDn(info.serviceName, u"service name", kServices, &dn, error)) {
        return kStatusArgument;
      }
      std::vector<std::string> classes = {kServiceClass, kUriClass};
      if (!info.hostName.empty()) classes.push_back(kExtensibleClass);
      std::vector<std::unique_ptr<Mod>> mods;
      mods.push_back(std::make_unique<Mod>(LDAP_MOD_ADD, "objectClass", classes));
      AddIfSet(&mods, LDAP_MOD_ADD, kReferenceAttribute, info.objectReference);
      AddIfSet(&mods, LDAP_MOD_ADD, kHostAttribute, info.hostName);
      AddIfSet(&mods, LDAP_MOD_ADD, kDescriptionAttribute, info.description);
      // cn comes from the RDN: the server adds it to the entry itself.
      std::vector<LDAPMod*> list = ModList(mods);
      const int rc = ldap_add_ext_s(ld, dn.c_str(), list.data(), nullptr, nullptr);
      if (rc != LDAP_SUCCESS) {
        error = LdapError(ld, rc, Format(u"cannot add service entry %s", Shown(dn)));
        return rc;
      }
      Debug(kLabel, u"added %s\n", Shown(dn));
      return 0;
    });
  }

  int32_t UpdateService(const SServiceInfo& info, BWString& error) {
    static constexpr char16_t kLabel[] = u"dir_access::UpdateService";
    pqtal::MutexLock lock(mutex_);
    return Run(kLabel, error, [&](LDAP* ld) PQTAL_REQUIRES(mutex_) -> int32_t {
      std::string dn;
      if (!EntryDn(info.serviceName, u"service name", kServices, &dn, error)) {
        return kStatusArgument;
      }
      // The entry's classes decide whether the reference (and a host name)
      // may be written as they are, or the auxiliary classes that allow
      // them must be added in the same change.
      const char* attributes[] = {"objectClass", nullptr};
      MessageHandle result;
      int32_t rc = Search(ld, dn, LDAP_SCOPE_BASE, "(objectClass=*)", attributes, 0, &result,
                          error);
      if (rc == LDAP_NO_SUCH_OBJECT) error = Format(u"no service entry %s", Shown(dn));
      if (rc != 0) return rc;
      LDAPMessage* entry = ldap_first_entry(ld, result.get());
      if (entry == nullptr) {
        error = Format(u"no service entry %s", Shown(dn));
        return LDAP_NO_SUCH_OBJECT;
      }
      std::vector<std::string> missing_classes;
      const std::vector<std::string> classes = Values(ld, entry, "objectClass");
      auto has_class = [&](const char* name) {
        for (const std::string& value : classes) {
          if (strcasecmp(value.c_str(), name) == 0) return true;
        }
        return false;
      };
      if (!has_class(kUriClass)) missing_classes.push_back(kUriClass);
      if (!info.hostName.empty() && !has_class(kExtensibleClass)) {
        missing_classes.push_back(kExtensibleClass);
      }

      // The reference is replaced (removed when empty); the other fields
      // are written only when set, so that what the entry holds besides
      // stays as it is.
      std::vector<std::unique_ptr<Mod>> mods;
      if (!missing_classes.empty()) {
        mods.push_back(std::make_unique<Mod>(LDAP_MOD_ADD, "objectClass", missing_classes));
      }
      std::vector<std::string> reference;
      if (!info.objectReference.empty()) reference.push_back(internal::ToUtf8(info.objectReference));
      mods.push_back(std::make_unique<Mod>(LDAP_MOD_REPLACE, kReferenceAttribute, reference));
      AddIfSet(&mods, LDAP_MOD_REPLACE, kHostAttribute, info.hostName);
      AddIfSet(&mods, LDAP_MOD_REPLACE, kDescriptionAttribute, info.description);
      std::vector<LDAPMod*> list = ModList(mods);
      rc = ldap_modify_ext_s(ld, dn.c_str(), list.data(), nullptr, nullptr);
      if (rc != LDAP_SUCCESS) {
        error = LdapError(ld, rc, Format(u"cannot update service entry %s", Shown(dn)));
        return rc;
      }
      Debug(kLabel, u"updated %s\n", Shown(dn));
      return 0;
    });
  }

  int32_t GetKeyValue(const BWString& application, const BWString& key, BWString& value,
                      BWString& error) {
    static constexpr char16_t kLabel[] = u"dir_access::GetKeyValue";
    pqtal::MutexLock lock(mutex_);
    return Run(kLabel, error, [&](LDAP* ld) PQTAL_REQUIRES(mutex_) -> int32_t {
      std::string application_dn;
      std::string key_rdn;
      if (!EntryDn(application, u"application name", kApplications, &application_dn, error)) {
        return kStatusArgument;
      }
      if (!internal::MakeRdn("cn", internal::ToUtf8(key), &key_rdn)) {
        error = Format(u"the key name \"%s\" cannot name a directory entry", key);
        return kStatusArgument;
      }
      const std::string dn = key_rdn + "," + application_dn;
      const char* attributes[] = {kDescriptionAttribute, nullptr};
      MessageHandle result;
      int32_t rc = Search(ld, dn, LDAP_SCOPE_BASE, "(objectClass=*)", attributes, 0, &result,
                          error);
      if (rc == LDAP_NO_SUCH_OBJECT) {
        error = Format(u"no key \"%s\" of application \"%s\" (%s)", key, application, Shown(dn));
      }
      if (rc != 0) return rc;
      LDAPMessage* entry = ldap_first_entry(ld, result.get());
      const std::vector<std::string> values =
          entry == nullptr ? std::vector<std::string>() : Values(ld, entry, kDescriptionAttribute);
      if (values.empty()) {
        error = Format(u"key entry %s has no value (%S)", Shown(dn), kDescriptionAttribute);
        return kStatusData;
      }
      BWString found;
      if (!internal::FromUtf8(values.front(), &found)) {
        error = Format(u"the value of %s is not UTF-8 text", Shown(dn));
        return kStatusData;
      }
      value = std::move(found);
      Debug(kLabel, u"%s:%s = %s\n", application, key, value);
      return 0;
    });
  }

  int32_t GetEmployee(const BWString& agent_id, SAgentInfo& info, BWString& error) {
    static constexpr char16_t kLabel[] = u"dir_access::GetEmployee";
    pqtal::MutexLock lock(mutex_);
    return Run(kLabel, error, [&](LDAP* ld) PQTAL_REQUIRES(mutex_) -> int32_t {
      if (agent_id.empty()) {
        error = u"the agent ID is empty";
        return kStatusArgument;
      }
      const std::string base = std::string(kPeople) + "," + settings_.base_dn;
      const std::string filter = "(&(objectClass=inetOrgPerson)(employeeNumber=" +
                                 internal::EscapeFilterValue(internal::ToUtf8(agent_id)) + "))";
      const char* attributes[] = {"displayName", "cn", "employeeNumber", "telephoneNumber",
                                  nullptr};
      MessageHandle result;
      // Two entries are enough to know that the ID is not unique.
      int32_t rc = Search(ld, base, LDAP_SCOPE_SUBTREE, filter, attributes, 2, &result, error);
      if (rc == LDAP_SIZELIMIT_EXCEEDED || (rc == 0 && ldap_count_entries(ld, result.get()) > 1)) {
        error = Format(u"more than one employee has the ID \"%s\"", agent_id);
        return kStatusAmbiguous;
      }
      if (rc != 0) return rc;
      LDAPMessage* entry = ldap_first_entry(ld, result.get());
      if (entry == nullptr) {
        error = Format(u"no employee has the ID \"%s\"", agent_id);
        return LDAP_NO_SUCH_OBJECT;
      }
      SAgentInfo found;
      if (!FirstValue(ld, entry, "displayName", &found.agentName) ||
          (found.agentName.empty() && !FirstValue(ld, entry, "cn", &found.agentName)) ||
          !FirstValue(ld, entry, "employeeNumber", &found.agentID) ||
          !FirstValue(ld, entry, "telephoneNumber", &found.extension)) {
        error = Format(u"the entry of employee \"%s\" holds text that is not UTF-8", agent_id);
        return kStatusData;
      }
      info = std::move(found);
      Debug(kLabel, u"%s = %s\n", agent_id, info.agentName);
      return 0;
    });
  }

 private:
  template <typename... Args>
  void Debug(const char16_t* label, const char16_t* format, const Args&... args)
      PQTAL_REQUIRES(mutex_) {
    if (log_ != nullptr) log_->Debug(kDebugLevel, label, format, args...);
  }

  // Runs `operation` on the connection, opening one when none is held. A
  // kept connection that turns out to be lost is opened again once and the
  // operation repeated; a connection is closed after the operation unless
  // it is kept alive.
  template <typename Operation>
  int32_t Run(const char16_t* label, BWString& error, Operation operation)
      PQTAL_REQUIRES(mutex_) {
    const bool reused = ld_ != nullptr;
    int32_t rc = reused ? 0 : Connect(label, error);
    if (rc == 0) {
      rc = operation(ld_.get());
      if (reused && (rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR)) {
        Debug(label, u"The kept connection is lost (%s); connecting again.\n", error);
        Close(label);
        error.clear();
        rc = Connect(label, error);
        if (rc == 0) rc = operation(ld_.get());
      }
      if (IsConnectionLost(rc) || !keep_alive_) Close(label);
    }
    if (rc != 0) Debug(label, u"status %d: %s\n", rc, error);
    return rc;
  }

  int32_t Connect(const char16_t* label, BWString& error) PQTAL_REQUIRES(mutex_) {
    DirectorySettings settings;
    if (!internal::ReadDirectorySettings(&settings, &error)) return kStatusSettings;
    LDAP* raw = nullptr;
    int rc = ldap_initialize(&raw, settings.uris.c_str());
    LdapHandle ld(raw);
    if (rc != LDAP_SUCCESS) {
      error = LdapError(nullptr, rc, Format(u"cannot use the directory URI %s", Shown(settings.uris)));
      return rc;
    }
    const int version = LDAP_VERSION3;
    const timeval network_timeout{settings.network_timeout_seconds, 0};
    const timeval operation_timeout{settings.search_timeout_seconds, 0};
    if (ldap_set_option(ld.get(), LDAP_OPT_PROTOCOL_VERSION, &version) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld.get(), LDAP_OPT_REFERRALS, LDAP_OPT_OFF) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld.get(), LDAP_OPT_NETWORK_TIMEOUT, &network_timeout) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld.get(), LDAP_OPT_TIMEOUT, &operation_timeout) != LDAP_OPT_SUCCESS) {
      error = u"cannot set the options of the directory connection";
      return LDAP_LOCAL_ERROR;
    }
    if (settings.start_tls) {
      rc = ldap_start_tls_s(ld.get(), nullptr, nullptr);
      if (rc != LDAP_SUCCESS) {
        error = LdapError(ld.get(), rc, Format(u"StartTLS with %s failed", Shown(settings.uris)));
        return rc;
      }
    }
    berval credentials{static_cast<ber_len_t>(settings.password.size()), settings.password.data()};
    rc = ldap_sasl_bind_s(ld.get(), settings.bind_dn.c_str(), LDAP_SASL_SIMPLE, &credentials,
                          nullptr, nullptr, nullptr);
    if (rc != LDAP_SUCCESS) {
      error = LdapError(ld.get(), rc,
                        Format(u"cannot bind to %s as \"%s\"", Shown(settings.uris),
                               Shown(settings.bind_dn)));
      return rc;
    }
    ld_ = std::move(ld);
    settings_ = std::move(settings);
    Debug(label, u"Connected to %s as \"%s\"%s\n", Shown(settings_.uris), Shown(settings_.bind_dn),
          settings_.start_tls ? u" with StartTLS" : u"");
    return 0;
  }

  void Close(const char16_t* label) PQTAL_REQUIRES(mutex_) {
    if (ld_ == nullptr) return;
    ld_.reset();
    settings_.password.assign(settings_.password.size(), '\0');
    settings_ = DirectorySettings();
    Debug(label, u"Disconnected from the directory.\n");
  }

  // The DN of entry `name` directly below `container` under the base DN.
  bool EntryDn(const BWString& name, const char16_t* what, const char* container, std::string* dn,
               BWString& error) PQTAL_REQUIRES(mutex_) {
    std::string rdn;
    if (!internal::MakeRdn("cn", internal::ToUtf8(name), &rdn)) {
      error = name.empty() ? Format(u"the %s is empty", what)
                           : Format(u"the %s \"%s\" cannot name a directory entry", what, name);
      return false;
    }
    *dn = rdn + "," + container + "," + settings_.base_dn;
    return true;
  }

  void AddIfSet(std::vector<std::unique_ptr<Mod>>* mods, int op, const char* attribute,
                const BWString& text) {
    if (text.empty()) return;
    mods->push_back(std::make_unique<Mod>(op, attribute,
                                          std::vector<std::string>{internal::ToUtf8(text)}));
  }

  int32_t Search(LDAP* ld, const std::string& base, int scope, const std::string& filter,
                 const char** attributes, int size_limit, MessageHandle* result,
                 BWString& error) PQTAL_REQUIRES(mutex_) {
    timeval timeout{settings_.search_timeout_seconds, 0};
    LDAPMessage* raw = nullptr;
    const int rc = ldap_search_ext_s(ld, base.c_str(), scope, filter.c_str(),
                                     const_cast<char**>(attributes), 0, nullptr, nullptr, &timeout,
                                     size_limit, &raw);
    result->reset(raw);
    if (rc != LDAP_SUCCESS) {
      error = LdapError(ld, rc, Format(u"search below %s failed", Shown(base)));
    }
    return rc;
  }

  pqtal::Mutex mutex_;
  BLog* log_ PQTAL_GUARDED_BY(mutex_) = nullptr;
  bool keep_alive_ PQTAL_GUARDED_BY(mutex_) = false;
  LdapHandle ld_ PQTAL_GUARDED_BY(mutex_);
  // The settings the connection held was opened with.
  DirectorySettings settings_ PQTAL_GUARDED_BY(mutex_);
};

// The component's one client. It is never destroyed: threads the server
// does not join may still call in while the process exits.
DirectoryClient& Client() {
  static DirectoryClient* client = new DirectoryClient;
  return *client;
}

}  // namespace

int32_t ResetLog(BLog* log, BWString& error) {
  error.clear();
  return Client().ResetLog(log);
}

int32_t SetLDAPConnKeepAlive(bool keep_alive, BWString& error) {
  error.clear();
  return Client().SetKeepAlive(keep_alive);
}

int32_t GetService(const BWString& service_name, SServiceInfo& info, BWString& error) {
  error.clear();
  return Client().GetService(service_name, info, error);
}

int32_t AddService(const SServiceInfo& info, BWString& error) {
  error.clear();
  return Client().AddService(info, error);
}

int32_t UpdateService(const SServiceInfo& info, BWString& error) {
  error.clear();
  return Client().UpdateService(info, error);
}

int32_t GetKeyValue(const BWString& application_name, const BWString& key_name, BWString& value,
                    BWString& error) {
  error.clear();
  return Client().GetKeyValue(application_name, key_name, value, error);
}

int32_t GetEmployee(const BWString& agent_id, SAgentInfo& info, BWString& error) {
  error.clear();
  return Client().GetEmployee(agent_id, info, error);
}

int32_t Disconnect(BWString& error) {
  error.clear();
  return Client().Disconnect();
}

}  // namespace dir_access
