// The failures of disc burning. BurnCDException is a failure to show to the
// user (a file that cannot be read or written, a staging folder that cannot
// be made, a burn that failed): its message is the text, with the cause as
// the inner exception. BurnCDFullException carries no message: the disc
// image has no room for what was being added, and the client ends the disc.
#pragma once

#include "Utils/Exceptions.h"

namespace BurnCD {

class BurnCDException : public Utils::Exceptions::SLException {
public:
    explicit BurnCDException(const tstring& message) : SLException(message) {}
    BurnCDException(const tstring& message, const SLException* inner) : SLException(message, inner) {}

    const wchar_t* getClassName() const override { return L"BurnCDException"; }
    SLException* clone() const override { return new BurnCDException(*this); }
};

class BurnCDFullException : public Utils::Exceptions::SLException {
public:
    BurnCDFullException() = default;

    const wchar_t* getClassName() const override { return L"BurnCDFullException"; }
    SLException* clone() const override { return new BurnCDFullException(*this); }
};

} // namespace BurnCD
