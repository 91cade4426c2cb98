#pragma once

#include <windows.h>

namespace driver {

// True when running under wine (its ntdll exports wine_get_version).
inline bool under_wine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace driver
