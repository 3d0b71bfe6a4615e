// Shared between the graph and the filters of the filter-graph family.
#pragma once

#include "platform/dshow/gst_loader.h"

#include <atomic>
#include <string>

#include "platform/dshow/dshow.h"

namespace dshow::detail {

// What a filter can do in an audio graph, from its element's pad templates.
enum class Role { Decoder, AudioFilter, Other };

// An IBaseFilter that wraps one GStreamer element (none for the Sample
// Grabber, which this system creates but never connects).
class Filter final : public IBaseFilter, public ISampleGrabber {
public:
    // Takes ownership of element (floating references are sunk).
    Filter(GstElement* element, bool grabber);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;

    HRESULT SetOneShot(BOOL) override { return S_OK; }
    HRESULT SetBufferSamples(BOOL) override { return S_OK; }
    HRESULT GetCurrentBuffer(LONG*, LONG*) override { return VFW_E_WRONG_STATE; }

    GstElement* element() const { return element_; }
    Role role() const { return role_; }
    // The graph keeps no reference cycle: a filter knows its graph without
    // holding it, as the graph holds the filter.
    void Joined(IFilterGraph* graph, std::u16string name);
    void Left();
    const std::u16string& name() const { return name_; }
    IFilterGraph* graph() const { return graph_; }

private:
    ~Filter() override;
    std::atomic<ULONG> refs_{1};
    GstElement* element_ = nullptr;
    bool grabber_ = false;
    Role role_ = Role::Other;
    IFilterGraph* graph_ = nullptr;
    std::u16string name_;
};

// Makes a filter object around a new element of the factory; none when the
// factory is unknown.
Filter* MakeElementFilter(const char* factory);

// Makes an element that cuts raw audio buffers into pieces of about piece
// (ns) of sound each, so that the sink gets short buffers while everything
// before it works on long ones; other buffers pass as they are.
GstElement* MakeAudioPieces(GstClockTime piece);

// Makes the graph manager object (one reference, owned by the caller).
IGraphBuilder* MakeFilterGraph();

}  // namespace dshow::detail
