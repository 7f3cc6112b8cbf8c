/*
 * Turns or flips a bitmap, and reduces a list of such commands to at most one. _rotationType
 * decides which of the other two fields counts: the angle for a rotation, the direction for a
 * flip. The setters switch the kind and leave the unused field alone, and the getters assert that
 * the matching kind is active. A new command is a rotation with angle 0, which is not usable until
 * setRotation, setFlip or deserialize has filled it in.
 */
#include "Images/ImageCmds/CmdRotate.h"

#include "Images/CNBitmap.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

namespace Images {

namespace {

bool isRightAngle(int32_t angle)
{
    // Neither 0 nor 360 counts, so a rotation that does nothing cannot be loaded from a record.
    return angle == 90 || angle == 180 || angle == 270;
}

} // namespace

void CmdRotate::setRotation(int32_t angle)
{
    SL_ASSERT(angle == 90 || angle == 180 || angle == 270);
    _rotationType = ROTATE;
    _rotationAngle = angle;
}

void CmdRotate::setFlip(bool horizontal)
{
    _rotationType = FLIP;
    _flipHorizontal = horizontal;
}

int32_t CmdRotate::getRotation() const
{
    SL_ASSERT(_rotationType == ROTATE);
    return _rotationAngle;
}

bool CmdRotate::getFlip() const
{
    SL_ASSERT(_rotationType == FLIP);
    return _flipHorizontal;
}

QSize CmdRotate::getResultSize(int32_t width, int32_t height) const
{
    if (_rotationType == FLIP)
        return QSize(width, height);
    SL_ASSERT(_rotationAngle != 0);
    // A quarter turn either way swaps the sides: 800 x 600 becomes 600 x 800, while 180 degrees
    // keeps 800 x 600.
    return (_rotationAngle == 90 || _rotationAngle == 270) ? QSize(height, width)
                                                           : QSize(width, height);
}

bool CmdRotate::apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
                      ProgressObserver* progress)
{
    return applyOperation(source, result, progress,
                          [this](const CNBitmap& src, CNBitmap& dst, ProgressObserver* p) {
                              if (_rotationType == FLIP)
                                  return src.flip(_flipHorizontal, dst, p);
                              return src.rotate(_rotationAngle, dst, p);
                          });
}

tstring CmdRotate::getName() const
{
    if (_rotationType == FLIP)
        return Utils::StringTable::load(_flipHorizontal ? 855 : 856);
    switch (_rotationAngle) {
    case 90: return Utils::StringTable::load(853);
    case 180: return Utils::StringTable::load(854);
    case 270: return Utils::StringTable::load(852);
    // Reached when no angle was set, as setRotation asserts one of the three cases above.
    default: SL_ASSERT(false);
    }
    return {};
}

std::unique_ptr<ImageEditCmd> CmdRotate::clone() const
{
    return std::make_unique<CmdRotate>(*this);
}

void CmdRotate::serialize(EditRecord& record) const
{
    // The newer layout is written even for a command that was loaded from an older record.
    startRecord(record, VERSION_2, 8);
    EditParams::put32(record.modParams, 0, _rotationType);
    // The second number depends on the kind, so a reader has to look at the type before it can
    // interpret it.
    EditParams::put32(record.modParams, 4,
                      _rotationType == FLIP ? (_flipHorizontal ? 1 : 0) : _rotationAngle);
}

bool CmdRotate::deserialize(const EditRecord& record)
{
    // The older layout has no type field and can only mean a rotation. It is tried first; a record
    // that does not match goes on to the newer check.
    if (isMyRecord(record, VERSION_1, 4)) {
        const int32_t angle = EditParams::get32(record.modParams, 0);
        if (!isRightAngle(angle))
            return false;
        setRotation(angle);
        return true;
    }
    if (!isMyRecord(record, VERSION_2, 8))
        return false;
    const int32_t type = EditParams::get32(record.modParams, 0);
    const int32_t value = EditParams::get32(record.modParams, 4);
    // The value is checked against its own kind: 1 is fine for a flip but not for a rotation, and
    // 90 the reverse. The setters run only after that, so a refused record changes nothing.
    if (type == FLIP && (value == 0 || value == 1)) {
        setFlip(value == 1);
        return true;
    }
    if (type == ROTATE && isRightAngle(value)) {
        setRotation(value);
        return true;
    }
    return false;
}

// Walks the list once, keeping a running effect in kind, cumulativeRotationAngle and horizontal;
// pending tells whether that effect is more than nothing. An empty list counts as cancelled out.
// `merged` is written only after the loop, once the whole list has been accepted.
bool CmdRotate::mergeRotations(const std::vector<const ImageEditCmd*>& commands,
                               std::shared_ptr<CmdRotate>& merged)
{
    bool pending = false;
    RotationType kind = ROTATE;
    int32_t cumulativeRotationAngle = 0;
    bool horizontal = true;
    for (const ImageEditCmd* command : commands) {
        const auto* rotate = dynamic_cast<const CmdRotate*>(command);
        if (rotate == nullptr)
            return false;
        // Starts a new run, at the first command or after the earlier ones cancelled out. The kind
        // is taken afresh, so 90, 270 and then a flip is accepted and gives just the flip.
        if (!pending) {
            kind = rotate->_rotationType;
            if (kind == FLIP) {
                horizontal = rotate->_flipHorizontal;
            } else {
                cumulativeRotationAngle = rotate->_rotationAngle;
                SL_ASSERT((cumulativeRotationAngle % 360) != 0);
            }
            pending = true;
            continue;
        }
        if (rotate->_rotationType != kind)
            return false;
        if (kind == ROTATE) {
            cumulativeRotationAngle += rotate->_rotationAngle;
            // A full turn ends the run: 90 + 270 = 360 leaves nothing pending, while 180 + 270 =
            // 450 stays pending.
            pending = (cumulativeRotationAngle % 360) != 0;
        } else {
            // Two flips in the same direction undo each other. A horizontal and a vertical flip
            // together are no single flip, so the merge is given up.
            if (rotate->_flipHorizontal != horizontal)
                return false;
            pending = false;
        }
    }
    if (!pending || (kind == ROTATE && cumulativeRotationAngle % 360 == 0)) {
        merged.reset();
        return true;
    }
    auto result = std::make_shared<CmdRotate>();
    // The sum can exceed a full turn, and setRotation takes only 90, 180 or 270: 450 is reduced to
    // 90.
    if (kind == ROTATE)
        result->setRotation(cumulativeRotationAngle % 360);
    else
        result->setFlip(horizontal);
    merged = result;
    return true;
}

} // namespace Images
