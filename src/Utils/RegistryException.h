// A registry value of the wrong type or size.
#pragma once

#include "Utils/Exceptions.h"

namespace Utils {

class RegistryException : public Exceptions::SLException {
public:
    enum Kind : int32_t { INVALID_TYPE = 0 };

    // `valueText` describes the offending value (CRegistryKey::Value::describe).
    RegistryException(const wchar_t* message, Kind kind, tstring valueText = {});

    const wchar_t* getClassName() const override { return L"RegistryException"; }
    // "RegistryException: Invalid Type. Value = <the value's description>"
    tstring getDescription() const override;
    Exceptions::SLException* clone() const override { return new RegistryException(*this); }

    Kind getKind() const { return _kind; }
    const tstring& getValueText() const { return _valueText; }

private:
    Kind _kind;
    tstring _valueText;
};

} // namespace Utils
