// The LV2 plug-in's window: the editor as an X11 UI in a window of the host's, with instance access
// to the plug-in (Lv2Plugin.h), and lv2ui_descriptor. The UI tells the host of the settings the
// plug-in changed itself by writing them to the control ports, inside ui:touch gestures.
//
// Nothing here connects to an X server before the window opens (LazyXWindowSystem.h says why).

#include "LazyXWindowSystem.h"

#include "Lv2Plugin.h"

#include "FrameworkCompat.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstring>
#include <memory>
#include <optional>

namespace glimmerbox::lv2
{
namespace
{
// The editor in a window of the host's (ui:parent). While it exists the host's UI thread is the
// framework's message thread, run from the host's idle calls, as in the framework's LV2 client.
class Ui : public juce::Component
{
public:
    Ui (Instance& instanceIn, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, LV2UI_Widget parent,
        const LV2UI_Resize* resizeIn, const LV2UI_Touch* touchIn) :
        instance (instanceIn),
        write (writeIn), controller (controllerIn), resize (resizeIn), touch (touchIn)
    {
        for (size_t i = 0; i < parameterCount; ++i)
            sentGestures[i] = { instance.gesturesBegun (i), instance.gesturesEnded (i), false };

        // One window per instance: a second UI would share the first one's editor.
        if (instance.getProcessor().getActiveEditor() != nullptr)
            return;
        editor.reset (FrameworkCompat::createEditorAndMakeActive (instance.getProcessor()));
        if (editor == nullptr)
            return;

        setOpaque (true);
        setSize (editor->getWidth(), editor->getHeight());
        addAndMakeVisible (*editor);
        addToDesktop (0, parent);
        setVisible (true);

        if (resize != nullptr && resize->ui_resize != nullptr)
            resize->ui_resize (resize->handle, getWidth(), getHeight());
    }

    ~Ui() override
    {
        if (editor != nullptr)
        {
            instance.getProcessor().editorBeingDeleted (editor.get());
            editor.reset();
        }
        removeFromDesktop();
    }

    bool hasEditor() const noexcept { return editor != nullptr; }
    LV2UI_Widget widget() { return reinterpret_cast<LV2UI_Widget> (getWindowHandle()); }

    int idle()
    {
        eventLoop->processPendingEvents();
        tellHostOfChanges();
        return 0;
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

private:
    // Writes what the plug-in changed itself to the host's ports, inside the host's gesture when
    // there was one. Hosts that hand the UI's writes over to their audio thread (the framework's own
    // LV2 host among them) apply and announce them later, so a gesture ends only once run() has
    // found its last write in the port, or after endWaitMs for a host that runs no audio. A gesture
    // that begins meanwhile ends the waiting one first.
    void tellHostOfChanges()
    {
        const bool canTouch = touch != nullptr && touch->touch != nullptr;
        const auto now = juce::Time::getMillisecondCounter();
        for (size_t i = 0; i < parameterCount; ++i)
        {
            const uint32_t port = parameterTable[i].lv2Port;
            auto& sent = sentGestures[i];
            const int begun = instance.gesturesBegun (i);
            const int ended = instance.gesturesEnded (i);

            if (sent.endDue && (begun != sent.begun || hostHasLastWrite (i, now)))
            {
                if (canTouch)
                    touch->touch (touch->handle, port, false);
                sent.endDue = false;
                sent.unconfirmedWrite.reset();
            }

            if (begun != sent.begun && canTouch)
                touch->touch (touch->handle, port, true);

            if (instance.takeChangeForHost (i))
            {
                const float value = instance.valueOf (i);
                write (controller, port, sizeof (float), 0, &value);
                sent.unconfirmedWrite = value;
                sent.lastWriteAt = now;
            }

            sent.endDue = sent.endDue || ((begun != sent.begun || ended != sent.ended) && begun == ended);
            sent.begun = begun;
            sent.ended = ended;
        }
    }

    bool hostHasLastWrite (size_t control, juce::uint32 now) const noexcept
    {
        const auto& sent = sentGestures[control];
        return ! sent.unconfirmedWrite || instance.portHasShown (control, *sent.unconfirmedWrite) ||
               now - sent.lastWriteAt >= endWaitMs;
    }

    static constexpr juce::uint32 endWaitMs = 500;

    struct SentGestures
    {
        int begun = 0, ended = 0;
        bool endDue = false;
        std::optional<float> unconfirmedWrite{}; // the last value written, until the host has it
        juce::uint32 lastWriteAt = 0;
    };

    juce::SharedResourcePointer<framework::HostDrivenEventLoop> eventLoop;
    Instance& instance;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Resize* resize;
    const LV2UI_Touch* touch;
    PerParameter<SentGestures> sentGestures{};
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Ui)
};

Ui& uiOf (LV2UI_Handle handle) { return *static_cast<Ui*> (handle); }

const LV2UI_Idle_Interface idleInterface{ [] (LV2UI_Handle handle) { return uiOf (handle).idle(); } };

const LV2UI_Descriptor uiDescriptor{
    uiUri,
    [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
        LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
    {
        auto* instance = featureData<Instance*> (features, LV2_INSTANCE_ACCESS_URI);
        auto* parent = featureData<LV2UI_Widget> (features, LV2_UI__parent);
        if (instance == nullptr || parent == nullptr || write == nullptr || widget == nullptr)
            return nullptr;

        // This thread becomes the framework's message thread before any component exists.
        const juce::SharedResourcePointer<framework::HostDrivenEventLoop> eventLoop;

        auto ui = std::make_unique<Ui> (*instance, write, controller, parent,
                                        featureData<const LV2UI_Resize*> (features, LV2_UI__resize),
                                        featureData<const LV2UI_Touch*> (features, LV2_UI__touch));
        if (! ui->hasEditor())
            return nullptr;
        *widget = ui->widget();
        return ui.release();
    },
    [] (LV2UI_Handle handle)
    {
        // ... and stays it until the last component has gone.
        const juce::SharedResourcePointer<framework::HostDrivenEventLoop> eventLoop;
        delete &uiOf (handle);
    },
    // The window follows the processor itself; the ports reach it through run().
    [] (LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {},
    [] (const char* uri) -> const void*
    { return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr; }
};
} // namespace
} // namespace glimmerbox::lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &glimmerbox::lv2::uiDescriptor : nullptr;
}
