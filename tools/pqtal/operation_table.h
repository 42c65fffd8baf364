// The 16 operations of dorurInterface as the client calls them: each with
// its IDL name, its in parameters in IDL order and a function that makes
// the call and turns the answer into a Reply.
//
// The call functions send texts as WideText (UTF-16 code units, no
// terminator) and let CORBA system exceptions (an unreachable server, a
// refused request) pass to the caller.

#ifndef PQTAL_TOOLS_PQTAL_OPERATION_TABLE_H_
#define PQTAL_TOOLS_PQTAL_OPERATION_TABLE_H_

#include <string_view>
#include <vector>

#include "dorurInterface.hh"
#include "tools/pqtal/arguments.h"
#include "tools/pqtal/reply.h"

namespace pqtal::client {

struct OperationSpec {
  const char* name;
  const char* summary;
  std::vector<ParamSpec> params;
  Reply (*call)(dorurInterface_ptr server, const ArgumentValues& args);
};

// Every operation, in the interface's declaration order.
const std::vector<OperationSpec>& Operations();

// The operation named exactly `name`, or nullptr.
const OperationSpec* FindOperation(std::string_view name);

// The maintenance commands specialMessages acts on; the server ignores any
// other text.
inline constexpr const char* kSpecialMessages[] = {"Dump Recordings", "Dump Cache", "Dump Queue",
                                                   "Reset VoIP"};

}  // namespace pqtal::client

#endif  // PQTAL_TOOLS_PQTAL_OPERATION_TABLE_H_
