// The result codes of dorurInterface and the texts clients show for them.
//
// Every operation returns a ResultCode: 0 for success, a negative value for
// a failure. resultMessages is indexed by the negated code (index 0 for
// code 0 up to index 28 for code -28); an empty text means the code has no
// message. Codes outside 0 to -28 (the server also returns -40 and -41)
// have no entry: use ResultMessage, which answers nullptr for them, rather
// than indexing the table directly.
//
// The server never looks messages up; the table is shared with clients,
// which is why codes the server no longer produces keep their entries.

#ifndef PQTAL_IDL_RESULT_MESSAGES_H_
#define PQTAL_IDL_RESULT_MESSAGES_H_

#include <cstddef>

namespace pqtal {

// The codes the server itself returns.
inline constexpr short kResultSuccess = 0;
inline constexpr short kResultServerError = -5;
inline constexpr short kResultFunctionNotSupported = -13;
inline constexpr short kResultDatabaseError = -14;
inline constexpr short kResultVoipMonitorError = -18;
inline constexpr short kResultNotRecordingUser = -20;
inline constexpr short kResultDeleteFailed = -22;
inline constexpr short kResultNoDataFound = -27;
inline constexpr short kResultTooManyRecordings = -40;
inline constexpr short kResultDiskSpaceLow = -41;

}  // namespace pqtal

inline constexpr std::size_t kResultMessageCount = 29;

// Some entries are printf formats ("%s") that clients fill in.
inline constexpr const char* resultMessages[kResultMessageCount] = {
    "Success.",                                // 0
    "Not Logged in.",                          // -1
    "data truncated.",                         // -2
    "Talven client error: %s.",                // -3
    "",                                        // -4
    "Talven server error.",                    // -5
    "Request timed out.",                      // -6
    "Could not connect to host.",              // -7
    "Could not initialize sockets.",           // -8
    "Thread error.",                           // -9
    "",                                        // -10
    "",                                        // -11
    "",                                        // -12
    "Function not supported.",                 // -13
    "SQL Database error",                      // -14
    "CORBA error.",                            // -15
    "LDAP error: %s.",                         // -16
    "Function not yet implemented.",           // -17
    "VoIP monitor error",                      // -18
    "Client already logged into the server",   // -19
    "Client not recording user.",              // -20
    "invalid global ID.",                      // -21
    "SQL delete failed.",                      // -22
    "SQL update failed.",                      // -23
    "Client already recording user.",          // -24
    "Updating an unknown data element.",       // -25
    "SQL insert failed.",                      // -26
    "SQL no data found",                       // -27
    "Invalid GlobalID",                        // -28
};

// The message of `code`, or nullptr when the code lies outside the table.
inline constexpr const char* ResultMessage(int code) {
  return (code <= 0 && -code < static_cast<int>(kResultMessageCount)) ? resultMessages[-code]
                                                                       : nullptr;
}

#endif  // PQTAL_IDL_RESULT_MESSAGES_H_
