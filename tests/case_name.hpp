#pragma once

#include <gtest/gtest.h>

#include <string>

// Names each case of a value-parameterised test by the case's own `name`.
struct ByName {
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<T>& info) const {
    return std::string(info.param.name);
  }
};
