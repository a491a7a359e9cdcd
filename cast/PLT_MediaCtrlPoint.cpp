/*
 * Wraps a UPnP control point and the media controller built on it, so that callers can search for
 * devices, list and select servers and renderers, browse containers and send playback commands.
 * Commands and browses go to the controller, while renderer state is read from the wrapper that is
 * attached to the controller as its delegate. The browse calls share the controller's last
 * results: a browse fills them, and the collection and object lookups read them. Asynchronous
 * browses run on a queue of their own and are answered on the loop given at construction. After
 * close() the controller and wrapper are gone, and the methods that need them do nothing or return
 * an empty or default value.
 */
#include "cast/PLT_MediaCtrlPoint.h"

#include "platform/foundation/Log.h"

namespace {
constexpr const char* kTag = "CP";

struct Search {
    bool discover;  // Discover: one socket to the address; else Search from every interface
    const char* address;
    const char* target;
    NPT_Cardinal mx;
    double repeat;  // seconds, 0 for once
    double delay;   // seconds before the first request
};

// The delay spreads the load: the two root device requests go out at once, the typed ones 10
// seconds later. The MediaRenderer row, for example, is first sent after 10 seconds and then every
// 6000 seconds, and devices may take up to 2 seconds (mx) to respond.
constexpr Search kDiscover[] = {
    {true, "255.255.255.255", "upnp:rootdevice", 1, 10000, 0},
    {true, "239.255.255.250", "upnp:rootdevice", 1, 10000, 0},
    {false, "239.255.255.250", "urn:schemas-upnp-org:device:MediaRenderer:1", 2, 6000, 10},
    {false, "239.255.255.250", "urn:schemas-upnp-org:device:MediaServer:1", 2, 10000, 10},
    {false, "239.255.255.250", "urn:schemas-microsoft-com:service:MSContentDirectory:1", 2, 10000, 10},
    {false, "239.255.255.250", "urn:schemas-upnp-org:service:ContentDirectory:1", 2, 10000, 10},
};

// A repeat and delay of 0 send each request a single time and at once; the mx of 5 gives devices
// longer to respond than the repeating searches do.
constexpr Search kDiscoverOnce[] = {
    {true, "239.255.255.250", "upnp:rootdevice", 5, 0, 0},
    {false, "239.255.255.250", "urn:schemas-upnp-org:device:MediaRenderer:1", 5, 0, 0},
    {false, "239.255.255.250", "urn:schemas-upnp-org:device:MediaServer:1", 5, 0, 0},
};

// Sends the searches in table order to port 1900, the SSDP port. A request that fails is logged
// and the loop goes on, so one unusable address does not hold back the rest. A null control point
// sends nothing.
void RunSearches(PLT_CtrlPoint* cp, const Search* searches, std::size_t n) {
    if (!cp) return;
    for (std::size_t i = 0; i < n; ++i) {
        const Search& s = searches[i];
        NPT_HttpUrl url(s.address, 1900, "*");
        NPT_Result r = s.discover ? cp->Discover(url, s.target, s.mx, NPT_TimeStamp(s.repeat), NPT_TimeStamp(s.delay))
                                  : cp->Search(url, s.target, s.mx, NPT_TimeStamp(s.repeat), NPT_TimeStamp(s.delay));
        if (NPT_FAILED(r)) lv::Log::info(kTag, "search for %s not sent: %s", s.target, NPT_ResultText(r));
    }
}
} // namespace

// The raw m_CtrlPoint is kept for the searches and IgnoreUUID, while the counted reference is what
// the controller shares. The wrapper is attached last because it has to exist before the
// controller can report to it.
PLT_MediaCtrlPoint::PLT_MediaCtrlPoint(lv::RunLoop& delegate_loop) : loop_(delegate_loop) {
    m_CtrlPoint = new PLT_CtrlPoint("upnp:rootdevice");
    PLT_CtrlPointReference ref(m_CtrlPoint);
    setCtrlPoint(&ref);
    controller_ = std::make_unique<PLT_MicroMediaControllerObjc>(ref);
    wrapper_ = std::make_unique<PLT_MediaCtrlPointDelegate_Wrapper>(*this, delegate_loop);
    controller_->SetDelegateObjc(wrapper_.get());
}

PLT_MediaCtrlPoint::~PLT_MediaCtrlPoint() {
    close();
    m_CtrlPoint = nullptr;
}

// May run twice, since the destructor calls it even after an explicit close; the second pass finds
// the pointers already empty. The order matters: first the browse queue, which uses the
// controller, then the controller, which reports to the wrapper, then the wrapper.
void PLT_MediaCtrlPoint::close() {
    // The browse running ends (within its requests' time-outs) before the
    // controller it uses goes; those queued behind it do nothing.
    closing_ = true;
    // Answers already posted to the loop hold a weak pointer to this and return once it has
    // expired, before they touch a member.
    alive_.reset();
    browseQueue_.reset();
    if (controller_) {
        // No report may reach the wrapper once it is gone: detaching waits
        // for the controller's callbacks that are already running.
        controller_->Detach();
        controller_.reset();
    }
    wrapper_.reset();
}

void PLT_MediaCtrlPoint::Discover() { RunSearches(m_CtrlPoint, kDiscover, std::size(kDiscover)); }

void PLT_MediaCtrlPoint::DiscoverOnce() { RunSearches(m_CtrlPoint, kDiscoverOnce, std::size(kDiscoverOnce)); }

void PLT_MediaCtrlPoint::IgnoreUUID(const std::string& uuid) {
    if (m_CtrlPoint) m_CtrlPoint->IgnoreUUID(uuid.c_str());
}

// ---- devices

namespace {
std::int64_t CountDevices(NPT_Lock<PLT_DeviceMap>& map) {
    NPT_AutoLock lock(map);
    return map.GetEntryCount();
}

// One record per device of `map`, in map order, built under the map's lock.
lv::Array ListDevices(NPT_Lock<PLT_DeviceMap>& map, lv::Dictionary (*record)(const PLT_DeviceData&)) {
    lv::Array list;
    NPT_AutoLock lock(map);
    // Each record is built by value while the lock is held, so the list stays usable when devices
    // come or go afterwards.
    for (const auto& entry : map) list.push_back(lv::Value(record(*entry.GetValue())));
    return list;
}
} // namespace

std::int64_t PLT_MediaCtrlPoint::getMediaServerCount() {
    return controller_ ? CountDevices(controller_->GetMediaServersMap()) : 0;
}

std::int64_t PLT_MediaCtrlPoint::getMediaRenderCount() {
    return controller_ ? CountDevices(controller_->GetRendererMap()) : 0;
}

lv::Array PLT_MediaCtrlPoint::getMediaServerList() {
    return controller_ ? ListDevices(controller_->GetMediaServersMap(), &lv::CastRecords::ServerInfo) : lv::Array();
}

lv::Array PLT_MediaCtrlPoint::getMediaRenderList() {
    return controller_ ? ListDevices(controller_->GetRendererMap(), &lv::CastRecords::RendererInfo) : lv::Array();
}

void PLT_MediaCtrlPoint::HandleCmd_setms(std::int64_t index) {
    if (!controller_) return;
    controller_->HandleCmd_setms(static_cast<int>(index));
    PLT_DeviceDataReference server;
    controller_->GetCurMediaServer(server);  // logs when none is selected
}

// Reads the selected renderer back from the controller and loads the wrapper from it, so that the
// cached state belongs to the current device. With no renderer selected the wrapper is left as it
// was.
void PLT_MediaCtrlPoint::HandleCmd_setmr(std::int64_t index) {
    if (!controller_) return;
    controller_->HandleCmd_setmr(static_cast<int>(index));
    PLT_DeviceDataReference renderer;
    controller_->GetCurMediaRenderer(renderer);
    if (!renderer.IsNull() && wrapper_) wrapper_->LoadFromDevice(*renderer);
}

bool PLT_MediaCtrlPoint::hasMediaRenderer() { return controller_ && controller_->HasCurMediaRenderer(); }

// An empty optional means that no renderer is selected; a selected one that gives no manufacturer
// yields an empty string instead.
std::optional<std::string> PLT_MediaCtrlPoint::getCurrentMediaRendererManufacturerName() {
    if (!controller_) return std::nullopt;
    PLT_DeviceDataReference renderer;
    controller_->GetCurMediaRenderer(renderer);
    if (renderer.IsNull()) return std::nullopt;
    return std::string(renderer->m_Manufacturer.GetChars());
}

// ---- browsing

void PLT_MediaCtrlPoint::HandleCmd_cd(const std::string& command) {
    lv::Log::info(kTag, "CP => [CD] %s", command.c_str());
    if (controller_) controller_->HandleCmd_cd(command.c_str());
}

void PLT_MediaCtrlPoint::HandleCmd_cdup() {
    lv::Log::info(kTag, "CP => [CD ..]");
    if (controller_) controller_->HandleCmd_cdup();
}

void PLT_MediaCtrlPoint::HandleCmd_cdroot() {
    lv::Log::info(kTag, "CP => [CD /]");
    if (controller_) controller_->HandleCmd_cdroot();
}

void PLT_MediaCtrlPoint::HandleCmd_pwd() {
    if (controller_) controller_->HandleCmd_pwd();
}

// Unlike getMediaCollectionFrom, this does not look at whether the browse succeeded: it returns
// whatever the controller's last results hold afterwards.
lv::BrowseCollection PLT_MediaCtrlPoint::getMediaCollection() {
    if (controller_) controller_->DoBrowse(nullptr, false);
    return getCurrentMediaCollection();
}

std::optional<lv::BrowseCollection> PLT_MediaCtrlPoint::getMediaCollectionFrom(std::int64_t start,
                                                                               std::int64_t count) {
    // Negative values are refused before the casts below: a count of -1 would turn into 4294967295
    // as an unsigned cardinal.
    if (!controller_ || start < 0 || count < 0) return std::nullopt;
    if (NPT_FAILED(controller_->DoBrowseEx(nullptr, false, static_cast<NPT_Int32>(start),
                                           static_cast<NPT_Cardinal>(count))))
        return std::nullopt;
    return getCurrentMediaCollection();
}

// Server, container and delegate presence are read here, on the caller's thread, so a later
// selection or change of folder does not redirect a browse that is already queued. `done` runs
// from a task posted to the loop, even when there is nothing to browse, and not at all once
// close() has run.
void PLT_MediaCtrlPoint::getMediaCollectionFromAsync(std::int64_t start, std::int64_t count, BrowseDone done) {
    std::weak_ptr<char> alive = alive_;
    auto answer = [this, alive, done](PLT_MediaObjectListReference list, std::optional<lv::BrowseCollection> result) {
        loop_.post([this, alive, done, list, result = std::move(result)]() mutable {
            if (!alive.lock()) return;
            // The results are stored on the loop before `done` runs, so `done` can look up the new
            // objects through getMediaInfoFromCurrentCollection. A null list leaves the earlier
            // results in place.
            if (controller_ && !list.IsNull()) controller_->SetLastResults(list);
            if (done) done(std::move(result));
        });
    };
    PLT_DeviceDataReference server;
    // A negative start or count leaves `server` null and so takes the same path as no selected
    // server.
    if (controller_ && start >= 0 && count >= 0) controller_->GetCurMediaServer(server);
    if (server.IsNull()) {
        // A count of 0 asks for the whole container and gets an empty collection here; a page, say
        // a count of 20, gets an empty optional, which marks failure.
        answer({}, count == 0 ? std::optional<lv::BrowseCollection>(lv::BrowseCollection()) : std::nullopt);
        return;
    }
    std::string container = controller_->GetDirStack().back();
    bool typed = getDelegate() != nullptr;
    // Made on the first browse. It cannot come back after close(), because without a controller
    // the server is null and the method has already returned.
    if (!browseQueue_) browseQueue_ = std::make_unique<lv::DispatchQueue>("CP.browse");
    // The task may use this plain pointer because close() gets rid of the queue before it resets
    // the controller.
    PLT_MicroMediaControllerObjc* controller = controller_.get();
    browseQueue_->async([this, controller, server, container, start, count, typed, answer]() mutable {
        if (closing_) return;
        PLT_MediaObjectListReference list;
        NPT_Result r = controller->BrowseSync(server, container.c_str(), list, false, static_cast<NPT_Int32>(start),
                                              static_cast<NPT_Cardinal>(count),
                                              PLT_MicroMediaControllerObjc::kBrowseFilter, "");
        // The whole container keeps what came before a failure; a page fails.
        std::optional<lv::BrowseCollection> result;
        if (NPT_SUCCEEDED(r) || count == 0) result = lv::CastRecords::Collection(list.AsPointer(), typed);
        answer(list, std::move(result));
    });
}

lv::BrowseCollection PLT_MediaCtrlPoint::getCurrentMediaCollection() {
    if (!controller_) return {};
    PLT_MediaObjectListReference results = controller_->GetLastResults();
    return lv::CastRecords::Collection(results.AsPointer(), getDelegate() != nullptr);
}

// The pointer refers to an object inside the result list and the local reference ends on return.
// It is therefore valid only while something else, such as the controller's last results, still
// holds that list; don't keep it across another browse.
PLT_MediaObject* PLT_MediaCtrlPoint::getMediaInfoFromCurrentCollection(const NPT_String* object_id) {
    if (!controller_ || !object_id) return nullptr;
    PLT_MediaObjectListReference results = controller_->GetLastResults();
    return results.IsNull() ? nullptr : results->FindById(object_id->GetChars());
}

// Looks in the last results first, so an item of the folder just browsed needs no request.
// Otherwise it browses for the id itself and searches again, which relies on DoBrowse leaving the
// object in the last results. Null means an empty id, no controller or an object not found.
PLT_MediaObject* PLT_MediaCtrlPoint::getMediaInfo(const std::string& object_id) {
    if (object_id.empty() || !controller_) return nullptr;
    NPT_String id(object_id.c_str());
    if (PLT_MediaObject* found = getMediaInfoFromCurrentCollection(&id)) return found;
    controller_->DoBrowse(id.GetChars(), true);
    if (PLT_MediaObject* found = getMediaInfoFromCurrentCollection(&id)) return found;
    lv::Log::info(kTag, "Couldn't find the track - %s\n", object_id.c_str());
    return nullptr;
}

// ---- commands

const char* PLT_MediaCtrlPoint::HandleCmd_open(PLT_MediaObject* object) {
    return controller_ ? controller_->HandleCmd_open(object) : "No Render Device Found!\n";
}

// The log line is written with or without a controller, so it shows that play was asked for, not
// that a renderer received it. Pause, stop and seek log the same way.
void PLT_MediaCtrlPoint::HandleCmd_play() {
    if (controller_) controller_->HandleCmd_play();
    lv::Log::info(kTag, "CP => [PLAY]");
}

void PLT_MediaCtrlPoint::HandleCmd_pause() {
    if (controller_) controller_->HandleCmd_pause();
    lv::Log::info(kTag, "CP => [PAUSE]");
}

void PLT_MediaCtrlPoint::HandleCmd_stop() {
    if (controller_) controller_->HandleCmd_stop();
    lv::Log::info(kTag, "CP => [STOP]");
}

void PLT_MediaCtrlPoint::HandleCmd_seek(const std::string& command) {
    if (controller_) controller_->HandleCmd_seek(command.c_str());
    lv::Log::info(kTag, "CP => [SEEK]");
}

void PLT_MediaCtrlPoint::HandleCmd_set_volume(std::int64_t volume) {
    if (controller_) controller_->HandleCmd_set_volume(static_cast<NPT_Int32>(volume));
}

void PLT_MediaCtrlPoint::HandleCmd_get_volume() {
    if (controller_) controller_->HandleCmd_get_volume();
}

// Only asks: the position is not available when this returns. The volume, state and media info
// requests work alike.
void PLT_MediaCtrlPoint::HandleCmd_get_position() {
    if (controller_) controller_->HandleCmd_get_position();
}

void PLT_MediaCtrlPoint::HandleCmd_get_state() {
    if (controller_) controller_->HandleCmd_get_state();
}

void PLT_MediaCtrlPoint::HandleCmd_get_mediainfo() {
    if (controller_) controller_->HandleCmd_get_mediainfo();
    lv::Log::info(kTag, "CP => [GET MEDIAINFO]");
}

// ---- cached state

int PLT_MediaCtrlPoint::lastTransportState() {
    return wrapper_ ? wrapper_->lastTransportState() : lv::TransportState::Stopped;
}

std::uint64_t PLT_MediaCtrlPoint::currentTransportActions() {
    return wrapper_ ? wrapper_->currentTransportActions() : 0;
}

std::int64_t PLT_MediaCtrlPoint::currentVolume() { return wrapper_ ? wrapper_->currentVolume() : 0; }

// Returns a strong pointer, so the delegate stays alive while the caller uses it. Null means that
// none was set or that it has since been destroyed, as only a weak pointer is stored.
std::shared_ptr<PLT_MediaCtrlPointDelegate> PLT_MediaCtrlPoint::getDelegate() const {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    return delegate_.lock();
}

void PLT_MediaCtrlPoint::setDelegate(std::weak_ptr<PLT_MediaCtrlPointDelegate> delegate) {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    delegate_ = std::move(delegate);
}
