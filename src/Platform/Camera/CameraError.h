// A failed call of the camera library: its result code and its text (with
// the library's own message when it gave one).
#pragma once

#include <stdexcept>
#include <string>

namespace Cameras {

class CameraError : public std::runtime_error {
public:
    CameraError(int code, const std::string& text) : std::runtime_error(text), _code(code) {}
    int code() const { return _code; }
    // The code of a download stopped by the caller's progress callback.
    static constexpr int CANCELLED = -112;

private:
    int _code;
};

} // namespace Cameras
