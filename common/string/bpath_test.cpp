#include "common/string/bpath.h"

#include <gtest/gtest.h>

#include <string>

namespace BvkStd {
namespace {

TEST(BPathTest, PathOperations) {
  const BPath log("/PQ/log/PQTalSvr.log");
  EXPECT_EQ(u"/PQ/log", log.Directory().Text());
  EXPECT_EQ(u"PQTalSvr", log.FileName(u"log"));
  EXPECT_EQ(u"PQTalSvr.log", log.FileName());
  EXPECT_EQ(u"log", log.Extension());

  BPath dir("/PQ/log");
  dir.Join(BWString(u"PQTalSvr_log.idx"));
  EXPECT_EQ(u"/PQ/log/PQTalSvr_log.idx", dir.Text());

  EXPECT_EQ(u".", BPath("PQTalSvr.cfg").Directory().Text());
  BPath dot = BPath("PQTalSvr.cfg").Directory();
  dot.Join(BWString(u"cfgXXXXXX"));
  EXPECT_EQ(u"cfgXXXXXX", dot.Text());

  BPath empty;
  empty.Join(BWString(u"x"));
  EXPECT_EQ(u"x", empty.Text());
  BPath trailing("C:/");
  trailing.Join(BWString(u"x"));
  EXPECT_EQ(u"C://x", trailing.Text());  // a separator is added even after one

  EXPECT_EQ(u"", BPath("/x").Directory().Text());
  EXPECT_EQ(u"b", BPath("/a/b").FileName(u"log"));
  EXPECT_EQ(u".", BPath().FileName());
  EXPECT_EQ(u"", BPath("/a/b").Extension());
  EXPECT_EQ(u"d/b", BPath("/a.d/b").Extension());  // the last dot anywhere

  // A path written with another separator keeps it.
  const BPath windows(u"C:\\PQ\\log\\PQTalSvr.log", u'\\');
  EXPECT_EQ(u"C:\\PQ\\log", windows.Directory().Text());
  EXPECT_EQ(u'/', windows.Directory().Separator());
  EXPECT_EQ(u"PQTalSvr", windows.FileName(u"log"));

  BPath from_dot(".");
  from_dot.Join(BPath(u"a\\b", u'\\'));
  EXPECT_EQ(u'\\', from_dot.Separator());
}

}  // namespace
}  // namespace BvkStd
