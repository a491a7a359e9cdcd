/*
 * Builds the network renderer device, gives it its identity and sink list, and connects it to the
 * wrapper that passes its actions to the delegate. Device and renderer share ownership of the
 * wrapper, so it can outlast either one. State travels the other way: setStateVariable finds the
 * AVTransport service on the device and writes the value there.
 */
#include "server/LVMediaRenderer.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kit/PLT_MediaRenderer.h"
#include "server/DeviceIdentity.h"
#include "shell/SettingsKeys.h"

namespace {

// The kit renderer with our sink list and our wrapper. Its services exist
// only once the device is set up (when it first starts), so the sink list
// is set there, before any controller can ask.
class RendererDevice : public PLT_MediaRenderer {
public:
    RendererDevice(const char* friendly_name, const char* uuid)
        : PLT_MediaRenderer(friendly_name, false, uuid, 0, false) {}

    ~RendererDevice() override {
        // Connections still running may use the wrapper: end them first.
        SetDelegate(nullptr);
        // wrapper_ is destroyed after this body but before the base destructor runs, so stopping
        // cannot be left to the base.
        if (IsRunning()) Stop();
    }

    NPT_Result SetupServices() override {
        // The base call creates the services, so the lookup below has to follow it.
        NPT_Result r = PLT_MediaRenderer::SetupServices();
        if (NPT_FAILED(r)) return r;
        PLT_Service* cms = nullptr;
        if (NPT_SUCCEEDED(FindServiceByName("ConnectionManager", cms)))
            cms->SetStateVariable("SinkProtocolInfo", LVMediaRenderer::kSinkProtocolInfo);
        // A missing ConnectionManager does not fail the setup; the sink list is then simply not
        // set.
        return NPT_SUCCESS;
    }

    void SetWrapper(std::shared_ptr<LVMediaRendererDelegate_Wrapper> wrapper) {
        wrapper_ = std::move(wrapper);
        // The device receives a bare pointer; wrapper_ is what keeps the object alive behind it.
        SetDelegate(wrapper_.get());
    }

private:
    std::shared_ptr<LVMediaRendererDelegate_Wrapper> wrapper_;
};

} // namespace

LVMediaRenderer::LVMediaRenderer(lv::RunLoop& loop) {
    std::string name = lv::Bundle::mainBundle().displayName() + ": " +
                       lv::UserDefaults::standard().stringForKey(lv::SettingsKey::DeviceName);
    std::string uuid = lv::DeviceIdentity::uuid(lv::SettingsKey::MediaRendererUUID);
    auto* device = new RendererDevice(name.c_str(), uuid.c_str());
    // Ownership passes to this reference, and setDevice hands it on to the base, so the raw
    // pointer stays usable for the rest of the constructor.
    PLT_DeviceHostReference reference(device);
    device->m_Manufacturer = kManufacturer;
    device->m_ManufacturerURL = kManufacturerURL;
    device->m_ModelDescription = kModelDescription;
    device->m_ModelName = kModelName;
    device->m_ModelURL = kModelURL;
    setDevice(&reference);
    wrapper_ = std::make_shared<LVMediaRendererDelegate_Wrapper>(*device, loop);
    device->SetWrapper(wrapper_);
    device->SetIconVariant(1);
    serverName_ = device->GetFriendlyName().std();
    serverUUID_ = device->GetUUID().std();
}

// The device can keep the wrapper alive beyond this object, and setDelegate gave the wrapper a
// pointer to it, so that link is cut here.
LVMediaRenderer::~LVMediaRenderer() { wrapper_->forgetRenderer(); }

void LVMediaRenderer::setDelegate(std::weak_ptr<LVMediaRendererDelegate> delegate) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        delegate_ = delegate;
    }
    // Called after the lock's scope ends, so mutex_ is not held while the wrapper runs.
    wrapper_->setDelegate(std::move(delegate), this);
}

std::shared_ptr<LVMediaRendererDelegate> LVMediaRenderer::delegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a strong pointer that keeps the delegate alive for the caller, or null once it is
    // gone.
    return delegate_.lock();
}

void LVMediaRenderer::setStateVariable(const std::string& name, const std::string& value) {
    if (PLT_DeviceHostReference* device = getDevice()) SetAVTransportVariable(**device, name.c_str(), value.c_str());
}

NPT_Result LVMediaRenderer::SetAVTransportVariable(PLT_DeviceData& device, const char* name, const char* value) {
    PLT_Service* avt = nullptr;
    NPT_Result r = device.FindServiceByName("AVTransport", avt);
    // Before the device is set up the service is not found, and the lookup's error is returned
    // with nothing changed.
    if (NPT_FAILED(r)) return r;
    return avt->SetStateVariable(name, value);
}
