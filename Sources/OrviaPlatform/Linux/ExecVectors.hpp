#pragma once

#include <map>
#include <string>
#include <vector>

namespace orvia::ExecVectors {

/// This process's environment with `changes` set over it: a variable that is
/// changed keeps its place, new ones follow in name order.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes);

/// The null-terminated pointer array that exec wants, pointing into
/// `strings`, which must outlive it.
std::vector<char*> pointers(std::vector<std::string>& strings);

} // namespace orvia::ExecVectors
