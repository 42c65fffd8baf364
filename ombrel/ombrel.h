/*
 * ombrel: the C exports that the suite's installation and uninstallation
 * scripts call to set up a server machine: the service account and its
 * groups, the service group, access lists on the installation tree, the
 * Base64 form of stored settings, and a few probes.
 *
 * Conventions of every export:
 *  - C linkage, undecorated names; only the names declared here are
 *    exported from libombrel.so.
 *  - Text passed in and out is narrow text in the ANSI code page (UTF-8
 *    unless the setting OMBREL_CODE_PAGE selects "1252").
 *  - Most exports return 1 for success and 0 for failure. A failing export
 *    writes a one-line English message into the caller's error buffer and
 *    sends progress and error lines to the debugger output (stderr when
 *    PQTAL_DEBUG_OUTPUT is set).
 *  - No export keeps state between calls; every export may be called from
 *    any thread.
 *
 * Buffer sizes. The exports take no buffer size, so each output buffer has
 * a documented size, and the exports never write more than that:
 *  - errorText: OMBREL_ERROR_TEXT_SIZE bytes. The longest fixed message has
 *    198 characters; any longer text (a system or tool message) is cut to
 *    fit, always with its terminating zero.
 *  - domainName of GetLocalMachineDomainName: OMBREL_DOMAIN_NAME_SIZE bytes.
 *  - nameOut of GetCurrentNetworkName: OMBREL_NETWORK_NAME_SIZE bytes (at
 *    most 15 characters and the terminator).
 *  - path of BrowseForPelloqPC: OMBREL_BROWSE_PATH_SIZE bytes.
 *  - base64Out of EncryptStr: 4 * ceil(n / 3) + 1 bytes for an n-byte text.
 *  - textOut of DecryptStr: the decoded text and its terminator, which is
 *    never more than the length of the Base64 input plus one.
 *
 * Settings (environment variables, read at every call):
 *  - OMBREL_ROOT: the root directory whose etc/passwd, etc/group and
 *    etc/shadow the account exports read and change (default "/"); tests
 *    point it at a scratch tree.
 *  - OMBREL_ADMIN_GROUP: the administrators group (default "sudo").
 *  - OMBREL_SERVICE_GROUP: the group whose members may run the suite's
 *    services, the right GrantServiceLogonRight grants (default "pqtal").
 *  - OMBREL_SMB_CONF: the Samba configuration read for the workgroup
 *    (default "/etc/samba/smb.conf").
 *  - OMBREL_TSAPI_LIBRARY: the TSAPI client library (default "libcsta.so").
 *  - OMBREL_ACL_LIBRARY: the access-list library (default "libacl.so.1").
 *  - OMBREL_ODBC_LIBRARY: the ODBC driver manager (default "libodbc.so.2").
 *  - OMBREL_CODE_PAGE: the ANSI code page, "UTF-8" (default) or "1252".
 *  - OMBREL_SYSTEMD_BUS: the D-Bus address of the bus on which systemd's
 *    manager is reached (default: the system bus).
 *  - OMBREL_UNIT_DIR: the directory of the suite's unit files, where the
 *    recovery actions go and from which the uninstall hook removes units
 *    (default "/etc/systemd/system").
 *  - OMBREL_SERVICE_WAIT: how many seconds a start or stop waits for the
 *    service to leave "activating"/"deactivating" (default 120, above
 *    systemd's own start and stop time-outs of 90 seconds).
 *  - OMBREL_SERVICE_POLL_MS: the interval between queries of the state
 *    while waiting, in milliseconds (default 1000).
 *  - OMBREL_SMB_CONF also names the Samba configuration whose user shares
 *    ShareAdd, ShareDelete and DeleteShareEntries change.
 *  - OMBREL_COMMAND_LINE_FILE: where the uninstall hook reads the
 *    uninstaller's command line (default "/proc/self/cmdline").
 */

#ifndef PQTAL_OMBREL_OMBREL_H_
#define PQTAL_OMBREL_OMBREL_H_

#include <stdint.h>

#if defined(OMBREL_BUILDING_LIBRARY)
#define OMBREL_API __attribute__((visibility("default")))
#else
#define OMBREL_API
#endif

/* The uninstall hooks keep the Windows convention where one exists. */
#if defined(__i386__)
#define OMBREL_STDCALL __attribute__((stdcall))
#else
#define OMBREL_STDCALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define OMBREL_ERROR_TEXT_SIZE 199
#define OMBREL_DOMAIN_NAME_SIZE 256
#define OMBREL_NETWORK_NAME_SIZE 16
#define OMBREL_BROWSE_PATH_SIZE 260

/*
 * A list control filled by an export (the window handles of the Windows
 * design). addString appends an entry and returns its index (negative on
 * failure); setSelection selects an entry; reset removes every entry. Any
 * member may be null and is then skipped.
 */
typedef struct OmbrelComboBox {
  void* context;
  int (*addString)(void* context, const char* text);
  void (*setSelection)(void* context, int index);
  void (*reset)(void* context);
} OmbrelComboBox;

/*
 * What runCPApplet calls: a library's "CPlApplet" entry point, with the
 * messages 1 (initialise), 5 (open applet lParam1 as if double-clicked) and
 * 7 (exit), and no owner window.
 */
typedef long (*OmbrelCPlAppletProc)(void* owner, unsigned int message, intptr_t lParam1,
                                    intptr_t lParam2);

/*
 * What EnumTSAPITServers calls: "acsEnumServerNames" of the TSAPI client
 * library, for the CSTA stream type (1). The callback gets each server name
 * and the context, and returns non-zero to ask for the next one.
 */
typedef unsigned char (*OmbrelEnumServerNamesCallback)(char* serverName, unsigned long lParam);
typedef long (*OmbrelAcsEnumServerNamesProc)(int streamType,
                                             OmbrelEnumServerNamesCallback callback,
                                             unsigned long lParam);

/*
 * The share description of ShareAdd: access 1 makes a read-only share, any
 * other value one with full access.
 */
typedef struct OmbrelShare {
  const char* name;
  const char* remark;
  const char* path;
  int access;
} OmbrelShare;

/* Accounts, groups and rights. */
OMBREL_API int32_t AddLocalUser(const char* userName, const char* password, char* errorText);
OMBREL_API int32_t GetLocalGroupsUserList(OmbrelComboBox* comboBox, char* errorText);
OMBREL_API int32_t GetLocalMachineDomainName(char* domainName, char* errorText);
OMBREL_API int32_t GrantServiceLogonRight(const char* accountName, char* errorText);
OMBREL_API int32_t SetAccessRights(const char* path, const char* trusteeName, const char* mode,
                                   const char* rights, char* errorText);
OMBREL_API int32_t SetAccessRightsSID(const char* path, const char* group, const char* mode,
                                      const char* rights, char* errorText);

/* Encoding, browsing and probing. */
OMBREL_API int32_t EncryptStr(const char* text, char* base64Out);
OMBREL_API int32_t DecryptStr(const char* base64Text, char* textOut);
OMBREL_API int32_t LFNDir(const char* rootPath);
OMBREL_API int32_t GetCurrentNetworkName(char* path, char* nameOut);
OMBREL_API int32_t BrowseForPelloqPC(void* owner, char* path);
OMBREL_API int32_t runCPApplet(const char* appletFile);
OMBREL_API int32_t EnumTSAPITServers(OmbrelComboBox* comboBox);
OMBREL_API int32_t ISSQLDriverConnect(const char* dsn, const char* userId, const char* password,
                                      char* errorText);

/*
 * Services, shares and the uninstall hooks.
 *
 * Services are systemd units named after the service as the suite's own
 * units are ("Pelloq Server" is "Pelloq\x20Server.service"), reached over
 * the manager's D-Bus interface. NUStartService and StopService return 1
 * when the unit reached "active" (or "inactive"/"failed"), and at once when
 * it already was there; 0 when the manager or the unit cannot be reached,
 * the manager refuses the job, the unit ends in another state, or it is
 * still pending when OMBREL_SERVICE_WAIT runs out (with a line on the
 * debugger output).
 *
 * SetServiceFailureActions writes the drop-in
 * <unit dir>/<unit>.d/failure-actions.conf (and, for a type 3 action, the
 * unit <name>-failure-command.service that runs the command) and reloads
 * the manager. errorText: OMBREL_ERROR_TEXT_SIZE bytes.
 *
 * ShareAdd, ShareDelete and DeleteShareEntries work on Samba user shares
 * ("net usershare") of the configuration OMBREL_SMB_CONF; the share is
 * for Everyone (S-1-1-0), read-only or full.
 */
OMBREL_API int32_t NUStartService(const char* serviceName);
OMBREL_API int32_t StopService(const char* serviceName);
OMBREL_API int32_t SetServiceFailureActions(const char* serviceName, int32_t type1, int32_t delay1,
                                            int32_t type2, int32_t delay2, int32_t type3,
                                            int32_t delay3, int32_t resetPeriod,
                                            const char* rebootMessage, const char* command,
                                            char* errorText);
OMBREL_API int32_t ShareAdd(const OmbrelShare* share);
OMBREL_API int32_t ShareDelete(const char* shareName);
OMBREL_API int32_t DeleteShareEntries(const char* fileName);
OMBREL_API int32_t OMBREL_STDCALL UninstInitialize(void* window, void* instance, int32_t reserved);
OMBREL_API int32_t OMBREL_STDCALL UninstUnInitialize(void* window, void* instance,
                                                     int32_t reserved);

#ifdef __cplusplus
}
#endif

#endif /* PQTAL_OMBREL_OMBREL_H_ */
