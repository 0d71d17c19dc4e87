#pragma once

#include <cstdint>

namespace Qaln::COMP {

/** What a component asks of the forms that show it; the product's form classes implement it. Interface
    thread only. */
class ComponentForm {
public:
    virtual ~ComponentForm() = default;
    virtual void notify(std::int32_t first, std::int32_t second, std::int32_t third) = 0;
    virtual void setContainer(void* container) = 0;
    virtual bool loadResource(std::int32_t resourceId) = 0;
    virtual void setSampleRate(float rate) = 0;
    virtual void editorOpened() = 0;
    virtual void editorClosed() = 0;
    /** Set while the form keeps what it shows across a mode change. */
    virtual bool hasStateMark() const = 0;
    virtual bool hasMainFormLink() const = 0;
    virtual void setHeaderUpdateMark() = 0;
};

} // namespace Qaln::COMP
