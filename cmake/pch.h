// Standard headers that nearly every translation unit includes.
#pragma once
#ifdef __cplusplus
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#endif
