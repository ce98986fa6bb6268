#include "OrviaDaemon/FileProblem.hpp"

#include <system_error>

#include "OrviaDaemon/Log.hpp"
#include "OrviaFiles/FileRemedy.hpp"
#include "OrviaFiles/PassingFailure.hpp"
#include "OrviaFiles/RefusedFileError.hpp"

namespace orvia {

std::string FileProblem::describe(const std::filesystem::path& file, const std::exception& error) {
    if (dynamic_cast<const RefusedFileError*>(&error)) return error.what();
    const std::string prefix = "cannot use " + file.string() + ": ";
    // The error may name another file (a replace's temporary one): only its
    // cause is taken, so the text stays the same from one use to the next.
    if (const auto* failure = dynamic_cast<const std::system_error*>(&error))
        return prefix + FileRemedy::cause(file, failure->code().value());
    return prefix + error.what();
}

void FileProblem::set(const std::filesystem::path& file, const std::exception& error, std::string_view consequence) {
    if (PassingFailure::isPassing(error)) {
        if (!saidPassing_)
            Log::info("could not use " + file.string() + " just now (" +
                      std::generic_category().message(dynamic_cast<const std::system_error&>(error).code().value()) +
                      "); it is tried again at its next use");
        saidPassing_ = true;
        return;
    }
    saidPassing_ = false;
    std::string text = describe(file, error) + "; " + std::string(consequence);
    refused_ = dynamic_cast<const RefusedFileError*>(&error) != nullptr;
    if (text == text_) return;
    Log::info(text);
    text_ = std::move(text);
}

void FileProblem::clear(const std::filesystem::path& file) {
    saidPassing_ = false;
    if (!text_) return;
    text_.reset();
    Log::info("can use " + file.string() + " again");
}

} // namespace orvia
