#pragma once

#include <gtest/gtest.h>

#include "ToolkitFixture.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/ResourceManager.h"

namespace toolkit_test {

/** The standard set with its picture and font maps open and a form on them, loaded; shapeForm sets the form
    up before it loads. */
class ToolkitForm : public ToolkitResources {
protected:
    void SetUp() override {
        ToolkitResources::SetUp();
        ASSERT_TRUE(resources.open(kPictureMap, kFontMap));
        form.setResourceManager(&resources);
        shapeForm();
        form.loadResources();
    }
    void TearDown() override {
        form.unloadResources();
        form.removeAllControls();
        resources.close();
        ToolkitResources::TearDown();
    }
    virtual void shapeForm() {}

    Vesk::ResourceManager resources;
    Vesk::Form form;
};

} // namespace toolkit_test
