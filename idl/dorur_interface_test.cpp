// The interface's identity as clients see it, and the result-message table.

#include <cstring>

#include <gtest/gtest.h>

#include "dorurInterface.hh"
#include "idl/result_messages.h"

namespace {

TEST(DorurInterfaceIdentity, RepositoryIdHasNoModule) {
  EXPECT_STREQ(dorurInterface::_PD_repoId, "IDL:dorurInterface:1.0");
}

TEST(DorurInterfaceIdentity, WideTextIsASequenceOfUnsignedShort) {
  WideText text;
  text.length(2);
  text[0] = 0xFFFF;  // a full 16-bit code unit survives
  text[1] = 0;       // and a zero is an element, not an end
  EXPECT_EQ(text.length(), 2u);
  EXPECT_EQ(text[0], 0xFFFF);
  static_assert(sizeof(text[0]) == 2, "WideText elements are 16-bit");
}

struct MessageCase {
  int code;
  const char* message;  // nullptr: no entry
};

TEST(ResultMessages, LookupByNegatedCode) {
  const MessageCase cases[] = {
      {0, "Success."},
      {-4, ""},
      {-5, "Talven server error."},
      {-13, "Function not supported."},
      {-14, "SQL Database error"},
      {-27, "SQL no data found"},
      {-28, "Invalid GlobalID"},
      // Past the table's end: the server returns these, without messages.
      {-29, nullptr},
      {-40, nullptr},
      {-41, nullptr},
      {1, nullptr},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.code);
    const char* message = ResultMessage(c.code);
    if (c.message == nullptr) {
      EXPECT_EQ(message, nullptr);
    } else {
      ASSERT_NE(message, nullptr);
      EXPECT_STREQ(message, c.message);
    }
  }
  EXPECT_EQ(kResultMessageCount, 29u);
}

}  // namespace
