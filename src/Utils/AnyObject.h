// The base of data that a view attaches to an item of a control and that
// the control owns: it is deleted through this virtual destructor.
#pragma once

namespace Utils {

class AnyObject {
public:
    AnyObject() = default;
    virtual ~AnyObject() = default;
    AnyObject(const AnyObject&) = delete;
    AnyObject& operator=(const AnyObject&) = delete;
};

} // namespace Utils
