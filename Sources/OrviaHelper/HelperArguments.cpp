#include "OrviaHelper/HelperArguments.hpp"

#include "OrviaKit/DecimalUID.hpp"

namespace orvia::HelperArguments {

std::set<uint32_t> allowedUIDs(const std::vector<std::string>& arguments) {
    std::set<uint32_t> uids;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != "--allow-uid" || i + 1 >= arguments.size()) continue;
        if (auto uid = parseDecimalUID(arguments[++i])) uids.insert(*uid);
    }
    return uids;
}

std::string listText(const std::set<uint32_t>& uids) {
    std::string text = "[";
    for (auto uid : uids) {
        if (text.size() > 1) text += ", ";
        text += std::to_string(uid);
    }
    return text + "]";
}

} // namespace orvia::HelperArguments
