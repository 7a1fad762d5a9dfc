// Portable: the updater's common error classes. Every layer raises them, the text helpers
// included, so they stand at the bottom, on the UTF-8 conversion alone.
#pragma once

#include <exception>
#include <string>

// The general error class: every error the updater raises derives from it and carries a
// message fit to be shown to the user as it is.
class Exception : public std::exception {
public:
    explicit Exception(std::wstring message);
    const std::wstring& Message() const noexcept { return FMessage; }
    // UTF-8 form of the message, for std::exception users (test output, logs).
    const char* what() const noexcept override { return FNarrow.c_str(); }

private:
    std::wstring FMessage;
    std::string FNarrow;
};

// A text that does not convert to the number asked for.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
