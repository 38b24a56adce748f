#pragma once
// The user's Documents folder, created when missing; empty when it cannot be had.
#include <string>

namespace tovik::cef {

std::string documents_folder();

}  // namespace tovik::cef
