// BRegValue: one value of a registry key as BRegKey::EnumValues reports it.

#ifndef PQTAL_COMMON_REGISTRY_REG_VALUE_H_
#define PQTAL_COMMON_REGISTRY_REG_VALUE_H_

#include <cstdint>

#include "common/string/bwstring.h"

namespace BvkStd {

struct BRegValue {
  BWString name;
  // The registry value type (REG_SZ, REG_DWORD, ...).
  uint32_t type = 0;
  // The text of a REG_SZ value, else empty.
  BWString text;
  // The number of a REG_DWORD value, else 0.
  uint32_t number = 0;
};

}  // namespace BvkStd

#endif  // PQTAL_COMMON_REGISTRY_REG_VALUE_H_
