/*
 * Gives the editor's window tests a real processor, an optional editor on top of it and a view of
 * the editor's named controls. EditorTest clears four environment variables with ScopedEnvironment
 * before it builds the processor, and puts them back only after the processor is gone. openEditor
 * builds the editor and then a DriftglowEditorTestAccess that holds a reference to it. closeEditor
 * drops that access before the editor, so no reference outlives its target. The access rebuilds
 * its map of controls on every call to all(), and named() and names() both go through it.
 */
#pragma once

#include <gtest/gtest.h>

#include "core/DriftglowProcessor.h"
#include "editor/DriftglowEditor.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Shared by the editor's window tests.

// Sets an environment variable (or removes it, for nullptr) for one scope and restores what
// was there before.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToSet, const char* value) : name (nameToSet)
    {
        // The value from getenv is copied into previous before setenv runs, because setenv may
        // invalidate the pointer that getenv returned.
        if (const char* old = std::getenv (name))
            previous = old;

        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    // The UTF-8 pointer is read only during this constructor call, while value is still alive.
    ScopedEnvironment (const char* nameToSet, const juce::String& value)
        : ScopedEnvironment (nameToSet, value.toRawUTF8())
    {
    }

    // The optional tells an unset variable from one that held an empty string, so each of the two
    // is restored as it was.
    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    // Only the pointer is kept, so the caller's name string must outlive this object.
    const char* name;
    std::optional<std::string> previous;
};

// The editor's controls by name, for tests that check their place, visibility and binding.
// Slider rows are "<parameter ID>.label" and "<parameter ID>.slider"; effect rows are
// "fx<i>.label", "fx<i>.slider" and "fx<i>.rate".
struct DriftglowEditorTestAccess
{
    DriftglowEditor& editor;

    juce::Component& panel() { return editor.panel; }
    VisualView& view() { return editor.view; }
    DriftglowLookAndFeel& lookAndFeel() { return editor.lookAndFeel; }
    juce::TooltipWindow& tooltipWindow() { return editor.tooltipWindow; }
    juce::Label& titleLabel() { return editor.titleLabel; }
    juce::Label& syncHeader() { return editor.syncHeader; }
    juce::Label& effectsHeader() { return editor.effectsHeader; }
    juce::Label& colorModeLabel() { return editor.colorModeLabel; }
    juce::Label& statusLabel() { return editor.statusLabel; }
    juce::Label& hintLabel() { return editor.hintLabel; }
    juce::ComboBox& sceneBox() { return editor.sceneBox; }
    juce::ComboBox& imageFitBox() { return editor.imageFitBox; }
    juce::ComboBox& modelModeBox() { return editor.modelModeBox; }
    juce::ComboBox& recordSizeBox() { return editor.recordSizeBox; }
    juce::TextButton& loadButton() { return editor.loadButton; }
    juce::TextButton& sourceButton() { return editor.sourceButton; }
    juce::TextButton& hideButton() { return editor.hideButton; }
    juce::TextButton& recordButton() { return editor.recordButton; }
    juce::TextButton& folderButton() { return editor.folderButton; }
    juce::TextButton& mainPageButton() { return editor.mainPageButton; }
    juce::TextButton& fxPageButton() { return editor.fxPageButton; }
    bool constructed() const { return editor.constructed; }
    VisualRenderer* renderer() const { return editor.renderer.get(); }

    // The map is built anew on each call, and its pointers are valid only while the editor lives.
    // Because std::map sorts its keys, the entries come out in alphabetical order.
    std::map<std::string, juce::Component*> all()
    {
        auto& e = editor;
        std::map<std::string, juce::Component*> controls {
            { "title", &e.titleLabel },           { "main", &e.mainPageButton },        { "fx", &e.fxPageButton },
            { "sceneHeader", &e.sceneHeader },    { "sourceHeader", &e.sourceHeader },  { "reactHeader", &e.reactHeader },
            { "lookHeader", &e.lookHeader },      { "recordHeader", &e.recordHeader },  { "syncHeader", &e.syncHeader },
            { "effectsHeader", &e.effectsHeader }, { "status", &e.statusLabel },        { "hint", &e.hintLabel },
            { "scene", &e.sceneBox },             { "imageMode", &e.imageModeBox },     { "modelMode", &e.modelModeBox },
            { "imageFit", &e.imageFitBox },       { "recordSize", &e.recordSizeBox },   { "load", &e.loadButton },
            { "source", &e.sourceButton },        { "hide", &e.hideButton },            { "record", &e.recordButton },
            { "folder", &e.folderButton },        { "fxSync", &e.fxSyncBox },           { "fxBpm", &e.fxBpmSlider },
            { "colorModeLabel", &e.colorModeLabel }, { "colorMode", &e.fxColorModeBox },
        };

        // The thirteen names are matched to sliderRows by index, so this order must follow the
        // editor's row order.
        const char* rowNames[] = { "sensitivity", "smoothing", "amount", "speed", "zoom", "trails", "glow",
                                   "hue", "saturation", "brightness", "turn", "tilt", "spin" };

        // The loop stops at the smaller of the row count and 13. With 10 rows, only "sensitivity"
        // through "brightness" get entries, and rows past the thirteenth get none.
        for (int i = 0; i < e.sliderRows.size() && i < 13; ++i)
        {
            controls[std::string (rowNames[i]) + ".label"] = &e.sliderRows[i]->label;
            controls[std::string (rowNames[i]) + ".slider"] = &e.sliderRows[i]->slider;
        }

        // With two effect rows this adds fx0.label, fx0.slider, fx0.rate, fx1.label, fx1.slider
        // and fx1.rate.
        for (int i = 0; i < e.fxRows.size(); ++i)
        {
            const auto prefix = "fx" + std::to_string (i);
            controls[prefix + ".label"] = &e.fxRows[i]->label;
            controls[prefix + ".slider"] = &e.fxRows[i]->amountSlider;
            controls[prefix + ".rate"] = &e.fxRows[i]->rateBox;
        }

        return controls;
    }

    // Builds the whole map for each lookup and returns nullptr for an unknown name.
    juce::Component* named (const std::string& name)
    {
        auto controls = all();
        auto it = controls.find (name);
        return it != controls.end() ? it->second : nullptr;
    }

    std::vector<std::string> names()
    {
        std::vector<std::string> result;
        for (const auto& entry : all())
            result.push_back (entry.first);
        return result;
    }
};

// A real processor and, once opened, its editor. Every test starts from the processor's own
// defaults with none of the editor's environment variables set.
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each guard stays in cleared until TearDown, so the variables stay unset while the
        // processor and any editor exist.
        for (auto* name : { "DRIFTGLOW_DUMP", "DRIFTGLOW_PAGE", "DRIFTGLOW_AUTOREC", "DRIFTGLOW_SHOT" })
            cleared.push_back (std::make_unique<ScopedEnvironment> (name, nullptr));

        processor = std::make_unique<DriftglowProcessor>();
    }

    // The editor goes first because it holds the processor by reference, and the environment is
    // restored last.
    void TearDown() override
    {
        closeEditor();
        processor.reset();
        cleared.clear();
    }

    void openEditor()
    {
        // Reopening destroys any earlier editor first, so at most one editor exists at a time.
        closeEditor();
        editor = std::make_unique<DriftglowEditor> (*processor);
        testAccess = std::make_unique<DriftglowEditorTestAccess> (DriftglowEditorTestAccess { *editor });
    }

    void closeEditor()
    {
        // Reset before the editor because the access refers to it.
        testAccess.reset();

        if (editor != nullptr)
        {
            // The editor is taken off the desktop before it is destroyed.
            if (editor->isOnDesktop())
                editor->removeFromDesktop();

            editor.reset();
        }
    }

    // Puts the editor on the screen as a window of its own, so that its OpenGL context attaches.
    void showOnDesktop()
    {
        // Needs openEditor to have run first, since editor is dereferenced without a check.
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
    }

    static void pumpMessages (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Valid only between openEditor and closeEditor, since closeEditor resets testAccess to null.
    DriftglowEditorTestAccess& access() { return *testAccess; }

    std::unique_ptr<DriftglowProcessor> processor;
    std::unique_ptr<DriftglowEditor> editor;

private:
    std::vector<std::unique_ptr<ScopedEnvironment>> cleared;
    std::unique_ptr<DriftglowEditorTestAccess> testAccess;
};
