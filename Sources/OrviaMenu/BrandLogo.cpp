#include "OrviaMenu/BrandLogo.hpp"

#include <map>
#include <string>
#include <string_view>

namespace orvia::BrandLogo {

namespace {

struct Drawing {
    std::string_view kind;
    std::string_view svg;
    bool isTemplate;
};

// One path each on a 24-unit square. An open ring in copper; a hexagonal
// ring; a disc cut by a diagonal band.
constexpr Drawing drawings[] = {
    {"claude",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24"><title>Claude Code</title>)"
     R"(<path fill="#B8612E" d="M19.8 7.5A9 9 0 1 0 19.8 16.5L16.3 14.5A5 5 0 1 1 16.3 9.5Z"/></svg>)",
     false},
    {"codex",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24"><title>Codex</title>)"
     R"(<path fill="currentColor" fill-rule="evenodd" d="M12 2L20.7 7V17L12 22L3.3 17V7ZM12 6.6L7.3 9.3V14.7L12 17.4L16.7 14.7V9.3Z"/></svg>)",
     true},
    {"grok",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24"><title>Grok</title>)"
     R"(<path fill="currentColor" d="M5.6 16.9A8 8 0 0 1 16.9 5.6ZM7.1 18.4L18.4 7.1A8 8 0 0 1 7.1 18.4Z"/></svg>)",
     true},
};

std::map<std::string, Mark>& cache() {
    static std::map<std::string, Mark> marks;
    return marks;
}

} // namespace

const Mark* image(const AgentKind& kind) {
    const Drawing* drawing = nullptr;
    for (const Drawing& candidate : drawings)
        if (kind.rawValue == candidate.kind) {
            drawing = &candidate;
            break;
        }
    if (!drawing) return nullptr;
    if (auto found = cache().find(kind.rawValue); found != cache().end()) return &found->second;
    auto document = std::make_unique<QSvgRenderer>(QByteArray(drawing->svg.data(), qsizetype(drawing->svg.size())));
    if (!document->isValid()) return nullptr;
    Mark& mark = cache()[kind.rawValue];
    mark.document = std::move(document);
    mark.isTemplate = drawing->isTemplate;
    return &mark;
}

std::size_t cacheSize() {
    return cache().size();
}

} // namespace orvia::BrandLogo
