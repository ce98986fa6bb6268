#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace orvia::HelperArguments {

/// The uids of every "--allow-uid <uid>" among the arguments after the program
/// name. The argument after "--allow-uid" is consumed whatever it holds; one
/// that is not a plain decimal uid (`parseDecimalUID`) is skipped. Other
/// arguments and a trailing "--allow-uid" are ignored.
std::set<uint32_t> allowedUIDs(const std::vector<std::string>& arguments);

/// The uids ascending in list notation: "[0, 501]".
std::string listText(const std::set<uint32_t>& uids);

} // namespace orvia::HelperArguments
