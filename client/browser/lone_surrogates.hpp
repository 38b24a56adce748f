#pragma once
// JSON text from script may escape UTF-16 surrogates that pair with none ("\ud800"), which
// name no character: a JSON reader refuses them or writes bytes that are no UTF-8.
#include <string>
#include <string_view>

namespace tovik::browser {

// The text with each escaped lone surrogate replaced by the escaped replacement character
// (U+FFFD); found tells whether there was one. Escaped pairs and everything else stay.
std::string replace_lone_surrogates(std::string_view json, bool& found);

}  // namespace tovik::browser
