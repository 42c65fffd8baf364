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
 */

#ifndef PQTAL_OMBREL_OMBREL_H_
#define PQTAL_OMBREL_OMBREL_H_

#include <stdint.h>

#if defined(OMBREL_BUILDING_LIBRARY)
#define OMBREL_API __attribute__((visibility("default")))
#else
#define OMBREL_API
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

#ifdef __cplusplus
}
#endif

#endif /* PQTAL_OMBREL_OMBREL_H_ */
