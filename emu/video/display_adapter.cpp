// SPDX-License-Identifier: GPL-2.0-or-later
// Display adapter: construction, life cycle, pages, frame geometry, render events and the
// scan-line passes.
#include "emu/video/display_adapter.h"

#include <cmath>

#include "common/system.h"
#include "emu/core/event_bus.h"
#include "emu/cpu/cpu_interface.h"
#include "emu/host/video_renderer.h"

namespace emu {

namespace {

// The base value belongs to a 16:10 screen and also stands when the screen is small or its size
// unknown. NativeAspectFor scales it and keeps the result between the two limits below.
constexpr float kDefaultAspect = 1.4166666f;
constexpr float kMinAspect = 1.3333334f;
constexpr float kMaxAspect = 1.6666666f;
// The fixed ratios of aspect indices 1 to 5.
constexpr float kFixedAspects[DisplayAdapter::kAspectCount] = {0.0f, 1.3333334f, 1.4333333f,
                                                               1.5f, 1.5666667f, 1.6333333f};

// Init registers the callbacks under these names and SetFrameGeometry schedules events under the
// same ones, so both must keep using the same constants.
const char* const kFrameEventName = "_FrRenderEvent0";
const char* const kLineEventName = "_LoRenderEvent0";
const char* const kCpuLineEventName = "_HiRenderEvent0";

// The downcast is unchecked. It holds because the registrations and events in this code pass a
// DisplayAdapter as their owner.
DisplayAdapter* FromOwner(EmuObject* owner) {
    return static_cast<DisplayAdapter*>(owner);
}

}  // namespace

DisplayAdapter::DisplayAdapter() {
    FontData.Create(0, 1024);
    int screenWidth = 0;
    int screenHeight = 0;
    // A failed query may leave anything in the two variables. Zeros make NativeAspectFor fall back
    // to its default.
    if (!common::ScreenSize(&screenWidth, &screenHeight)) {
        screenWidth = 0;
        screenHeight = 0;
    }
    NativeAspect = NativeAspectFor(screenWidth, screenHeight);
}

DisplayAdapter::~DisplayAdapter() {
    CurrentPageMemory = nullptr;
}

float DisplayAdapter::NativeAspectFor(int screenWidth, int screenHeight) {
    float aspect = kDefaultAspect;
    // The default is scaled by the square root of the ratio's distance from 1.6, which softens the
    // effect of wide screens. 1920 x 1080 gives 1.7778 / 1.6 = 1.1111, root 1.0541, aspect about
    // 1.493; 1024 x 768 gives about 1.293 and is raised to kMinAspect.
    if (screenWidth > 320 && screenHeight > 200) {
        const double ratio = static_cast<double>(screenWidth) / static_cast<double>(screenHeight);
        aspect = static_cast<float>(aspect * std::sqrt(ratio / 1.6));
        if (aspect < kMinAspect) {
            aspect = kMinAspect;
        } else if (aspect > kMaxAspect) {
            aspect = kMaxAspect;
        }
    }
    return aspect;
}

float DisplayAdapter::AspectFor(int32_t index) const {
    // Index 0 is caught here too, so the 0.0 at the head of the table is never handed out.
    if (index <= 0 || index >= kAspectCount) {
        return NativeAspect;
    }
    return kFixedAspects[index];
}

// ---- Life cycle -----------------------------------------------------------------------------

bool DisplayAdapter::Init(int32_t* rate) {
    if (!Device::Init(rate)) {
        return false;
    }
    ReleaseMemory();
    if (!EstablishMemory()) {
        return false;
    }
    // With -1 the next accepted SetFrameGeometry must schedule an event: both of its shortcuts
    // require state 0.
    RenderEventState = -1;
    FrameLines = 0;
    FrameRate = 0;
    ScreenWidth = 0;
    ScreenHeight = 0;
    CurrentLine = 0;
    RenderEventId = 0;
    RenderEventMode = -1;
    CurrentPage = -1;
    if (Pages[0] != nullptr) {
        CurrentPage = 0;
        CurrentPageMemory = Pages[0]->Memory;
        Pages[0]->RedrawOnWrite = true;
        InvalidateFrame();
    }
    DisplayEnabled = true;
    GraphicsMode = false;
    Aspect = AspectFor(*AspectIndexRef);
    VideoMode = -1;
    TextColumns = -1;
    TextRows = -1;
    ColumnSize = -1;
    RowSize = -1;
    CharWidth = -1;
    CharHeight = -1;
    BitsPerPixel = -1;
    LineSize = -1;

    // Init fails when the bus is missing or is no EventBus. The registrations stop at the first
    // one that fails.
    auto* eventBus = dynamic_cast<EventBus*>(bus);
    return eventBus != nullptr &&
           eventBus->RegisterNamedCpuTimer(kCpuLineEventName, &OnCpuLineEvent, this) &&
           eventBus->RegisterNamedCallback(kLineEventName, &OnLineEvent, this) &&
           eventBus->RegisterNamedCallback(kFrameEventName, &OnFrameEvent, this);
}

void DisplayAdapter::Done() {
    // The pointer may lead into the adapter's own memory, so it is cleared before that memory is
    // released.
    CurrentPageMemory = nullptr;
    ReleaseMemory();
    Device::Done();
}

bool DisplayAdapter::Notify(uint32_t flags) {
    const bool ok = Device::Notify(flags);
    if (ok && (flags & NotifyResources) != 0) {
        if (WindowEnabled) {
            // Kilobytes to bytes: position 736 becomes B8000h. With the window disabled,
            // WindowBase keeps its previous value.
            WindowBase = WindowPositionKb << 10;
        }
        InvalidateFrame();
    }
    return ok;
}

// ---- Pages ----------------------------------------------------------------------------------

bool DisplayAdapter::SetPageWindow(int32_t page, int32_t positionKb, int32_t sizeKb,
                                   bool windowEnabled, bool standalone) {
    if (running || (page != 0 && page != 1)) {
        return false;
    }
    // AddPage only ever yields 1 or -1, so a missing page 1 is created here with default names,
    // while a missing page 0 makes the call fail.
    if (Pages[page] == nullptr && AddPage(nullptr, nullptr, nullptr) != page) {
        return false;
    }
    if (Pages[page] == this) {
        return DeclareWindow(positionKb, sizeKb, windowEnabled, standalone);
    }
    return Pages[page]->SetMemoryWindow(positionKb, sizeKb, windowEnabled, standalone);
}

bool DisplayAdapter::SetPageSize(int32_t page, int32_t sizeKb, uint32_t mask) {
    // Unlike SetPageWindow, this creates nothing: page 1 must have been added before.
    if (running || (page != 0 && page != 1) || Pages[page] == nullptr) {
        return false;
    }
    return Pages[page]->SetMemorySize(sizeKb, mask);
}

int32_t DisplayAdapter::AddPage(VideoMemoryDevice* device, const char* pageName,
                                const char* pageId) {
    if (running || Pages[1] != nullptr) {
        return -1;
    }
    const common::NarrowString& idBase = id.IsEmpty() ? name : id;
    common::NarrowString defaultName;
    common::NarrowString defaultId;
    defaultName.Format("%s Page %ld", name.CStr(), 1);
    defaultId.Format("%s_PAGE%ld", idBase.CStr(), 1);
    VideoMemoryDevice* page = device != nullptr ? device : new VideoMemoryDevice();
    if (!AddChild(page, pageName != nullptr ? pageName : defaultName.CStr(),
                  pageId != nullptr ? pageId : defaultId.CStr())) {
        // Only a device created here is deleted on failure; one passed in remains the caller's.
        if (device == nullptr) {
            delete page;
        }
        return -1;
    }
    Pages[1] = page;
    return 1;
}

// ---- Frames ---------------------------------------------------------------------------------

void DisplayAdapter::InvalidateFrame() {
    if (renderer != nullptr) {
        renderer->InvalidateLines();
    }
}

// The base draws nothing and reports no change; a derived adapter supplies the picture.
bool DisplayAdapter::RenderScanline(int32_t /*line*/, int32_t /*x*/, int32_t /*width*/,
                                    uint32_t* /*row*/, uint8_t /*flag*/) {
    return false;
}

bool DisplayAdapter::PrepareFrame() {
    // The renderer must not be null here. Callers compare the sizes again afterwards, because
    // false may mean either that the size already fitted or that the resize did not happen. A true
    // result counts as a change, so a resized frame is committed even if no line reports one.
    if (!renderer->SizeEquals(ScreenWidth, ScreenHeight)) {
        return renderer->Resize(ScreenWidth, ScreenHeight, false);
    }
    return false;
}

void DisplayAdapter::OnFramePhase(int32_t /*phase*/, int32_t /*phaseCount*/) {}

int32_t DisplayAdapter::FramePhaseOf(uint64_t callCount) {
    return static_cast<int32_t>(callCount & 3);
}

bool DisplayAdapter::SetFrameGeometry(int32_t screenWidth, int32_t screenHeight, int32_t lines,
                                      int32_t rate, int32_t mode) {
    // Only lines and rate have a "keep" value; a negative width or height is refused below.
    if (lines < 0) {
        lines = FrameLines;
    }
    if (rate < 0) {
        rate = FrameRate;
    }
    if (screenWidth < 0 || screenHeight < 0 || lines < 0 || rate < 0) {
        return false;
    }
    // The size is stored before any scheduling. If that fails, the old event, line count and rate
    // stay in force with the new size.
    ScreenWidth = screenWidth;
    ScreenHeight = screenHeight;
    // The mode is not compared: asking for another kind of event with the same line count and rate
    // keeps the running one.
    if (RenderEventState == 0 && lines == FrameLines && rate == FrameRate) {
        return true;
    }
    // The frame event's period follows the rate alone: a new line count keeps it. A new event
    // would first be called a whole period later, so a guest that changes the picture height
    // more often than that (the VGA's vertical display end or row repetition in a loop) would
    // otherwise never see a frame drawn.
    if (RenderEventState == 0 && mode == kFrameEvent && RenderEventMode == kFrameEvent &&
        rate == FrameRate) {
        FrameLines = lines;
        return true;
    }
    // The serial becomes current only once scheduling has succeeded. With 3 in force the new event
    // carries 4; until RenderEventId is set to 4 the old event goes on, and from then on IsStale
    // ends it.
    const uint64_t data = RenderEventId + 1;
    // Calls per second of the new event; beyond 32 bits no bus or timer could pace it.
    const int64_t lineRate = static_cast<int64_t>(lines) * rate;
    switch (mode) {
        case kFrameEvent:
            // Four calls per frame: a rate of 60 asks for 240 calls a second. The test is made in
            // 64 bits so that the 32-bit product passed on cannot overflow.
            if (4 * static_cast<int64_t>(rate) > INT32_MAX || bus == nullptr ||
                !bus->AddPeriodic(4 * rate, &OnFrameEvent, this, kFrameEventName, data, false)) {
                return false;
            }
            break;
        case kBusLineEvent:
            if (lineRate > INT32_MAX || bus == nullptr ||
                !bus->AddPeriodic(static_cast<int32_t>(lineRate), &OnLineEvent, this,
                                  kLineEventName, data, false)) {
                return false;
            }
            break;
        case kCpuLineEvent: {
            // No lines or no rate leaves nothing to time and would divide by zero below. No timer
            // is added, yet the new serial still takes effect and so retires the previous event.
            if (lineRate == 0) {
                break;
            }
            CpuInterface* cpu = machine != nullptr ? machine->GetMainCpu() : nullptr;
            if (cpu == nullptr) {
                return false;
            }
            // Timer ticks per line, rounded to the nearest: a 1,000,000 Hz clock with 262 lines at
            // 60 frames gives 1,000,000 / 15,720 = 63.6, so 64.
            const auto period = static_cast<int32_t>(std::floor(
                static_cast<double>(cpu->GetTimerClockRate()) / static_cast<double>(lineRate) +
                0.5));
            // The processor timer's context is the adapter's object part, so that a saved state
            // can name its owner.
            if (!cpu->AddTimer(period, &OnCpuLineEvent, static_cast<EmuObject*>(this),
                               kCpuLineEventName, data)) {
                return false;
            }
            break;
        }
        default:
            return false;
    }
    RenderEventId = data;
    RenderEventMode = mode;
    FrameLines = lines;
    FrameRate = rate;
    RenderEventState = 0;
    return true;
}

bool DisplayAdapter::RenderFrame() {
    if (renderer == nullptr) {
        return false;
    }
    bool changed = PrepareFrame();
    if (!renderer->SizeEquals(ScreenWidth, ScreenHeight)) {
        return false;
    }
    const int32_t frameHeight = renderer->height;
    for (int32_t line = 0; line < ScreenHeight; ++line) {
        if (line < frameHeight && (renderer->LineState(line) & RendererBase::kLineRendered) == 0) {
            changed |= RenderScanline(line, 0, ScreenWidth, renderer->rows[line], 0);
            // The line is marked even when its pixels did not change, so later passes skip it
            // until something invalidates it.
            renderer->MarkLineRendered(line);
        } else {
            // Skipped lines still get their call, in order, because an adapter may carry row or
            // address counters from one line to the next.
            RenderScanline(line, 0, 0, nullptr, 0);
        }
    }
    return changed;
}

bool DisplayAdapter::RedrawFrame(bool full) {
    if (renderer == nullptr) {
        return false;
    }
    bool changed = PrepareFrame();
    if (!renderer->SizeEquals(ScreenWidth, ScreenHeight)) {
        return false;
    }
    // Invalidated only after the size check, so that the loop below finds every line unrendered
    // and draws it with the flag set.
    if (full) {
        InvalidateFrame();
    }
    const int32_t frameHeight = renderer->height;
    for (int32_t line = 0; line < ScreenHeight; ++line) {
        if (line < frameHeight && (renderer->LineState(line) & RendererBase::kLineRendered) == 0) {
            changed |= RenderScanline(line, 0, ScreenWidth, renderer->rows[line],
                                      static_cast<uint8_t>(full));
            renderer->MarkLineRendered(line);
        } else if (!full) {
            RenderScanline(line, 0, 0, nullptr, 0);
        }
    }
    return changed;
}

void DisplayAdapter::RenderLinesBelowPicture() {
    // A frame that the renderer could not take gets no per-line calls either.
    if (renderer == nullptr || !renderer->SizeEquals(ScreenWidth, ScreenHeight)) {
        return;
    }
    for (int32_t line = ScreenHeight; line < FrameLines; ++line) {
        RenderScanline(line, 0, 0, nullptr, 0);
    }
}

// ---- Render events --------------------------------------------------------------------------

bool DisplayAdapter::OnFrameEvent(EmuObject* owner, uint64_t* callCount, uint64_t* data) {
    DisplayAdapter* self = FromOwner(owner);
    if (self->IsStale(*data)) {
        return false;
    }
    // The bus counts calls from 0, so the first call is phase 0.
    const int32_t phase = self->FramePhaseOf(*callCount);
    // The hook runs before the drawing, so whatever an adapter changes in phase 0 already shows in
    // this frame.
    self->OnFramePhase(phase, 4);
    if (phase == 0) {
        const bool changed = self->RenderFrame();
        self->RenderLinesBelowPicture();
        // A true result also proves that a renderer is attached, since RenderFrame answers false
        // without one.
        if (changed) {
            self->renderer->CommitFrame(true, self->Aspect);
        }
    }
    return true;
}

void DisplayAdapter::StepLineEvent() {
    if (renderer == nullptr) {
        return;
    }
    // In scan-line mode each line is drawn at its own call, from the adapter's state at that
    // moment. In frame mode the calls only count until the last line, where the whole picture is
    // drawn at once.
    if (*RenderModeRef == kScanlineRendering) {
        const int32_t line = CurrentLine;
        // The renderer is resized only at the end of a frame, so after a mid-frame size change its
        // rows may not fit the new picture. Lines outside its height or of another width only
        // advance the adapter's state.
        if (line >= 0 && line < renderer->height &&
            (renderer->LineState(line) & RendererBase::kLineRendered) == 0 &&
            ScreenWidth == renderer->width) {
            RenderScanline(line, 0, ScreenWidth, renderer->rows[line], 0);
            renderer->MarkLineRendered(line);
        } else {
            RenderScanline(line, 0, 0, nullptr, 0);
        }
    }
    // Compared before counting, so that a line number near the top of the range cannot overflow.
    if (CurrentLine < FrameLines - 1) {
        ++CurrentLine;
        return;
    }
    CurrentLine = 0;
    if (*RenderModeRef == kFrameRendering) {
        const bool changed = RenderFrame();
        RenderLinesBelowPicture();
        if (changed) {
            renderer->CommitFrame(true, Aspect);
        }
    } else {
        // Here the lines are already drawn, so a new size applies from the next frame. The commit
        // does not depend on any change being reported.
        PrepareFrame();
        renderer->CommitFrame(true, Aspect);
    }
}

bool DisplayAdapter::OnLineEvent(EmuObject* owner, uint64_t* /*callCount*/, uint64_t* data) {
    DisplayAdapter* self = FromOwner(owner);
    if (self->IsStale(*data)) {
        return false;
    }
    self->StepLineEvent();
    return true;
}

bool DisplayAdapter::OnCpuLineEvent(void* context, int32_t* /*period*/, uint64_t* data,
                                    CpuInterface* /*cpu*/) {
    // The context must be cast back to the EmuObject pointer that AddTimer was given before it is
    // narrowed to the adapter; a direct cast from void* could yield a wrong address.
    DisplayAdapter* self = FromOwner(static_cast<EmuObject*>(context));
    if (self->IsStale(*data)) {
        return false;
    }
    self->StepLineEvent();
    return true;
}

}  // namespace emu
