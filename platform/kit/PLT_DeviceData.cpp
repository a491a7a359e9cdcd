/*
 * Turns a UPnP device description into a tree of device records and back, and answers lookups on
 * that tree. SetDescription checks the XML, creates the root record and has parseDevice fill it
 * and, recursively, its embedded devices; GetDescription goes the other way through writeDevice. A
 * record owns its services and holds counted references to its embedded devices, which point back
 * through a plain parent_. URLs are stored as the description gives them, so they need the
 * record's URL base to become absolute.
 */
#include "platform/kit/PLT_DeviceData.h"

#include "platform/foundation/Log.h"
#include "platform/kit/PLT_XmlHelper.h"

using namespace PLT_XmlHelper;

namespace {

constexpr const char* kTag = "kit.device";
// The root is depth 0. A device at depth 4 is still read but its own deviceList is not, which
// makes five levels at most.
constexpr int kMaxDepth = 4;
// Counted over the whole tree without the root, while the limits for services and icons apply to
// each device separately.
constexpr unsigned kMaxDevices = 32;
constexpr unsigned kMaxServices = 32;
constexpr unsigned kMaxIcons = 16;

// "uuid:1234" becomes "1234", and a UDN without the prefix is kept as it is. Records hold the bare
// form; writeDevice puts the prefix back.
NPT_String stripUuid(const NPT_String& udn) {
    if (udn.StartsWith("uuid:", true)) return udn.SubString(5);
    return udn;
}

// Text that is not a number, and negative numbers, become 0, so a bad icon size does not fail the
// description.
NPT_Int32 toInt(const NPT_String& s) {
    int v = 0;
    if (NPT_FAILED(s.ToInteger(v)) || v < 0) return 0;
    return v;
}

// One instance is passed through the whole recursion, so the device limit cannot be multiplied by
// nesting.
struct ParseState {
    unsigned devices = 0;
};

// Fills one record from its device element, then calls itself for embedded devices. Unusable
// entries are skipped instead of failing the description, and each path returns NPT_SUCCESS. The
// device's URL base must be set beforehand, because children copy it.
NPT_Result parseDevice(pugi::xml_node node, PLT_DeviceData& device, ParseState& state, int depth) {
    device.SetType(ChildText(node, "deviceType"));
    device.m_FriendlyName = ChildText(node, "friendlyName");
    // Fields absent from the description keep the record's defaults.
    if (HasChild(node, "manufacturer")) device.m_Manufacturer = ChildText(node, "manufacturer");
    if (HasChild(node, "manufacturerURL")) device.m_ManufacturerURL = ChildText(node, "manufacturerURL");
    device.m_ModelDescription = ChildText(node, "modelDescription");
    device.m_ModelName = ChildText(node, "modelName");
    device.m_ModelNumber = ChildText(node, "modelNumber");
    device.m_ModelURL = ChildText(node, "modelURL");
    device.m_SerialNumber = ChildText(node, "serialNumber");
    device.m_UPC = ChildText(node, "UPC");
    device.m_PresentationURL = ChildText(node, "presentationURL");
    device.m_DlnaDoc = ChildText(node, "X_DLNADOC");
    device.m_DlnaCap = ChildText(node, "X_DLNACAP");

    unsigned icons = 0;
    for (pugi::xml_node i = Child(node, "iconList").first_child(); i && icons < kMaxIcons; i = i.next_sibling()) {
        if (!IsNamed(i, "icon")) continue;
        PLT_DeviceIcon icon(ChildText(i, "mimetype"), toInt(ChildText(i, "width")), toInt(ChildText(i, "height")),
                            toInt(ChildText(i, "depth")), ChildText(i, "url"));
        device.AddIcon(icon);
        ++icons;
    }
    unsigned services = 0;
    for (pugi::xml_node s = Child(node, "serviceList").first_child(); s && services < kMaxServices;
         s = s.next_sibling()) {
        if (!IsNamed(s, "service")) continue;
        NPT_String type = ChildText(s, "serviceType");
        NPT_String id = ChildText(s, "serviceId");
        // Skipped before the count goes up, so services without a type do not use up the limit. A
        // missing id is accepted.
        if (type.IsEmpty()) continue;
        // AddService takes ownership. The service gets a plain pointer back to its device, so it
        // must not be used after the record is gone.
        auto* service = new PLT_Service(&device, type, id);
        service->SetSCPDURL(ChildText(s, "SCPDURL"));
        service->SetControlURL(ChildText(s, "controlURL"));
        service->SetEventSubURL(ChildText(s, "eventSubURL"));
        device.AddService(service);
        ++services;
    }
    if (depth >= kMaxDepth) return NPT_SUCCESS;
    for (pugi::xml_node d = Child(node, "deviceList").first_child(); d; d = d.next_sibling()) {
        if (!IsNamed(d, "device")) continue;
        // The 32nd embedded device is still taken and the 33rd ends the loop; the enclosing levels
        // then stop at their next device too. Entries without a UDN count as well, since the test
        // for it comes later.
        if (++state.devices > kMaxDevices) break;
        NPT_String uuid = stripUuid(ChildText(d, "UDN"));
        // The constructor would invent a random UUID for an empty one, so a device that does not
        // identify itself is left out here.
        if (uuid.IsEmpty()) continue;
        PLT_DeviceDataReference child(new PLT_DeviceData(device.GetDescriptionUrl(), uuid, device.GetLeaseTime()));
        // The constructor sets the base to the description URL, so a base taken from URLBase has
        // to be handed down. This comes before the recursion, in which grandchildren copy it from
        // this child.
        child->SetURLBase(device.GetURLBase());
        if (NPT_SUCCEEDED(parseDevice(d, *child, state, depth + 1))) device.AddEmbeddedDevice(child);
    }
    return NPT_SUCCESS;
}

// Writes one device element and, recursively, its embedded devices, in the element order of the
// UPnP device template. Serial number, UPC, the DLNA fields, the presentation URL and the three
// lists are left out when empty; the other fields are passed on whatever they hold.
void writeDevice(pugi::xml_node parent, const PLT_DeviceData& d) {
    pugi::xml_node dev = parent.append_child("device");
    AddText(dev, "deviceType", d.GetType());
    AddText(dev, "friendlyName", d.m_FriendlyName);
    AddText(dev, "manufacturer", d.m_Manufacturer);
    AddText(dev, "manufacturerURL", d.m_ManufacturerURL);
    AddText(dev, "modelDescription", d.m_ModelDescription);
    AddText(dev, "modelName", d.m_ModelName);
    AddText(dev, "modelNumber", d.m_ModelNumber);
    AddText(dev, "modelURL", d.m_ModelURL);
    if (!d.m_SerialNumber.IsEmpty()) AddText(dev, "serialNumber", d.m_SerialNumber);
    AddText(dev, "UDN", "uuid:" + d.GetUUID());
    if (!d.m_UPC.IsEmpty()) AddText(dev, "UPC", d.m_UPC);
    // The dlna prefix is declared on the root element by GetDescription, so this output is only
    // well-formed beneath that root.
    if (!d.m_DlnaDoc.IsEmpty()) AddText(dev, "dlna:X_DLNADOC", d.m_DlnaDoc);
    if (!d.m_DlnaCap.IsEmpty()) AddText(dev, "dlna:X_DLNACAP", d.m_DlnaCap);
    if (!d.GetIcons().IsEmpty()) {
        pugi::xml_node list = dev.append_child("iconList");
        for (const auto& i : d.GetIcons()) {
            pugi::xml_node icon = list.append_child("icon");
            AddText(icon, "mimetype", i.m_MimeType);
            AddText(icon, "width", NPT_String::FromInteger(i.m_Width));
            AddText(icon, "height", NPT_String::FromInteger(i.m_Height));
            AddText(icon, "depth", NPT_String::FromInteger(i.m_Depth));
            AddText(icon, "url", i.m_UrlPath);
        }
    }
    if (!d.GetServices().empty()) {
        pugi::xml_node list = dev.append_child("serviceList");
        for (const auto& s : d.GetServices()) {
            pugi::xml_node svc = list.append_child("service");
            AddText(svc, "serviceType", s->GetServiceType());
            AddText(svc, "serviceId", s->GetServiceID());
            AddText(svc, "SCPDURL", s->GetSCPDURL());
            AddText(svc, "controlURL", s->GetControlURL());
            AddText(svc, "eventSubURL", s->GetEventSubURL());
        }
    }
    if (!d.GetEmbeddedDevices().IsEmpty()) {
        pugi::xml_node list = dev.append_child("deviceList");
        for (const auto& e : d.GetEmbeddedDevices()) writeDevice(list, *e);
    }
    if (!d.m_PresentationURL.IsEmpty()) AddText(dev, "presentationURL", d.m_PresentationURL);
}

} // namespace

// Expects the UUID without its "uuid:" prefix. Until SetURLBase is called, relative URLs resolve
// against the description's own URL.
PLT_DeviceData::PLT_DeviceData(const NPT_HttpUrl& description_url, const char* uuid, NPT_TimeStamp lease_time,
                               const char* device_type, const char* friendly_name)
    : m_FriendlyName(friendly_name),
      m_Manufacturer(PLT_DEFAULT_MANUFACTURER),
      m_ManufacturerURL(PLT_DEFAULT_MANUFACTURER_URL),
      uuid_(uuid),
      type_(device_type),
      descriptionUrl_(description_url),
      urlBase_(description_url),
      leaseTime_(lease_time) {
    // A record thus has a UUID from construction on, even when the caller gave none.
    if (uuid_.IsEmpty()) uuid_ = GenerateUUID();
}

PLT_DeviceData::~PLT_DeviceData() {
    // Embedded devices are reference counted and may outlive this record, which would leave their
    // parent_ dangling.
    for (auto& e : embedded_) e->parent_ = nullptr;
}

// Yields 32 random hex digits with a dash before digits 8, 12, 16 and 20, counted from 0: groups
// of 8-4-4-4-12, 36 characters in all.
NPT_String PLT_DeviceData::GenerateUUID() {
    static const char hex[] = "0123456789abcdef";
    NPT_String out;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
        out += hex[NPT_System::GetRandomInteger() & 0x0F];
    }
    return out;
}

NPT_HttpUrl PLT_DeviceData::NormalizeURL(const NPT_String& url) const {
    return NPT_HttpUrl(NPT_Url::Resolve(urlBase_, url));
}

NPT_Result PLT_DeviceData::AddIcon(const PLT_DeviceIcon& icon) {
    icons_.Add(icon);
    return NPT_SUCCESS;
}

// Keeps the best icon seen so far in one pass. A null mimetype accepts any type, and a limit of 0
// or less means no limit. With maxsize 100 and icons of 48x48 at depth 24, 120x120 at 24 and 48x48
// at 32, the first is chosen, the second is over the limit and the third replaces the first by its
// depth. The result is empty when nothing fits or the URL does not resolve to a valid one.
NPT_String PLT_DeviceData::GetIconUrl(const char* mimetype, NPT_Int32 maxsize, NPT_Int32 maxdepth) const {
    const PLT_DeviceIcon* chosen = nullptr;
    NPT_Int32 w = 0, h = 0, depth = 0;
    for (const auto& icon : icons_) {
        if (icon.m_UrlPath.IsEmpty()) continue;
        if (mimetype && icon.m_MimeType.Compare(mimetype, true) != 0) continue;
        if (maxsize > 0 && (icon.m_Width > maxsize || icon.m_Height > maxsize)) continue;
        if (maxdepth > 0 && icon.m_Depth > maxdepth) continue;
        // An icon smaller on either side than the current choice is out, however deep its colours
        // are.
        if (icon.m_Width < w || icon.m_Height < h) continue;
        bool larger = icon.m_Width > w && icon.m_Height > h;
        // Larger means larger on both sides: after 48x48, an icon of 64x48 wins only with more
        // depth. Between equals the earlier one stays. An icon of 0x0 with depth 0 is not chosen,
        // as it beats none of the starting values.
        if (larger || icon.m_Depth > depth) {
            chosen = &icon;
            w = icon.m_Width;
            h = icon.m_Height;
            depth = icon.m_Depth;
        }
    }
    if (!chosen) return NPT_String();
    NPT_HttpUrl url = NormalizeURL(chosen->m_UrlPath);
    return url.IsValid() ? url.ToString() : NPT_String();
}

NPT_Result PLT_DeviceData::AddService(PLT_Service* service) {
    if (!service) return NPT_ERROR_INVALID_PARAMETERS;
    // The record owns the service from here on. Duplicates are not checked for; lookups return the
    // one added first.
    services_.emplace_back(service);
    return NPT_SUCCESS;
}

namespace {
// Returns the first match in the order the services were added. When nothing matches, out is set
// to null so the caller does not keep a stale pointer. The pointer found belongs to the record and
// must not be deleted.
template <typename P>
NPT_Result findService(const std::vector<std::unique_ptr<PLT_Service>>& services, PLT_Service*& out, P pred) {
    for (const auto& s : services)
        if (pred(*s)) {
            out = s.get();
            return NPT_SUCCESS;
        }
    out = nullptr;
    return NPT_ERROR_NO_SUCH_ITEM;
}
} // namespace

NPT_Result PLT_DeviceData::FindServiceByType(const char* type, PLT_Service*& service) const {
    // This early return leaves service as the caller set it, unlike a search without a match,
    // which sets it to null.
    if (!type) return NPT_ERROR_INVALID_PARAMETERS;
    return findService(services_, service, [&](const PLT_Service& s) { return s.MatchesType(type); });
}

NPT_Result PLT_DeviceData::FindServiceById(const char* id, PLT_Service*& service) const {
    return findService(services_, service, [&](const PLT_Service& s) { return s.GetServiceID() == id; });
}

// Like the id lookup and the two URL lookups below, this compares the text exactly. The URL is not
// resolved against the base first, so the caller must pass it in the form the service itself
// returns.
NPT_Result PLT_DeviceData::FindServiceBySCPDURL(const char* url, PLT_Service*& service) const {
    return findService(services_, service, [&](const PLT_Service& s) { return s.GetSCPDURL() == url; });
}

NPT_Result PLT_DeviceData::FindServiceByControlURL(const char* url, PLT_Service*& service) const {
    return findService(services_, service, [&](const PLT_Service& s) { return s.GetControlURL() == url; });
}

NPT_Result PLT_DeviceData::FindServiceByEventSubURL(const char* url, PLT_Service*& service) const {
    return findService(services_, service, [&](const PLT_Service& s) { return s.GetEventSubURL() == url; });
}

NPT_Result PLT_DeviceData::AddEmbeddedDevice(PLT_DeviceDataReference& device) {
    // A record embedded in itself would hold a reference to itself and never be freed, and the
    // recursive walks over embedded_ would not end.
    if (device.IsNull() || device.AsPointer() == this) return NPT_ERROR_INVALID_PARAMETERS;
    // A plain pointer, so parent and child do not keep each other alive; the parent's destructor
    // clears it.
    device->parent_ = this;
    embedded_.Add(device);
    return NPT_SUCCESS;
}

// Searches depth first: each child is tested before its own descendants, and those before the next
// sibling. This record itself is not tested, and device stays unchanged when nothing is found.
NPT_Result PLT_DeviceData::FindEmbeddedDevice(const char* uuid, PLT_DeviceDataReference& device) const {
    for (const auto& e : embedded_) {
        if (e->GetUUID() == uuid) {
            device = e;
            return NPT_SUCCESS;
        }
        if (NPT_SUCCEEDED(e->FindEmbeddedDevice(uuid, device))) return NPT_SUCCESS;
    }
    return NPT_ERROR_NO_SUCH_ITEM;
}

// Walks in the same order as FindEmbeddedDevice. The type must be equal as text, version included;
// the MatchesType rule used for services does not apply here.
NPT_Result PLT_DeviceData::FindEmbeddedDeviceByType(const char* type, PLT_DeviceDataReference& device) const {
    for (const auto& e : embedded_) {
        if (e->GetType() == type) {
            device = e;
            return NPT_SUCCESS;
        }
        if (NPT_SUCCEEDED(e->FindEmbeddedDeviceByType(type, device))) return NPT_SUCCESS;
    }
    return NPT_ERROR_NO_SUCH_ITEM;
}

// Lists this device's UUID first, then those of each embedded device followed by its descendants.
NPT_List<NPT_String> PLT_DeviceData::GetAllUUIDs() const {
    NPT_List<NPT_String> out;
    out.Add(uuid_);
    for (const auto& e : embedded_)
        for (const auto& u : e->GetAllUUIDs()) out.Add(u);
    return out;
}

NPT_Result PLT_DeviceData::GetDescription(NPT_String& xml, const NPT_HttpUrl& url_base) const {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("root");
    root.append_attribute("xmlns") = "urn:schemas-upnp-org:device-1-0";
    root.append_attribute("xmlns:dlna") = "urn:schemas-dlna-org:device-1-0";
    pugi::xml_node spec = root.append_child("specVersion");
    AddText(spec, "major", "1");
    AddText(spec, "minor", "0");
    // Without a valid base the element is left out, and readers then resolve relative URLs against
    // the address they fetched the description from.
    if (url_base.IsValid()) AddText(root, "URLBase", url_base.ToString());
    writeDevice(root, *this);
    xml = Serialize(doc);
    return NPT_SUCCESS;
}

// Assigns root only after the document has passed the checks for XML, a root element, a device and
// a UDN, so a failure in those leaves the caller's reference unchanged.
NPT_Result PLT_DeviceData::SetDescription(PLT_DeviceDataReference& root, NPT_TimeStamp lease_time,
                                          const NPT_HttpUrl& description_url, const char* xml, std::size_t length) {
    pugi::xml_document doc;
    if (!Parse(doc, xml, length)) {
        lv::Log::warning(kTag, "description from %s is not XML", description_url.ToString().GetChars());
        return NPT_ERROR_INVALID_SYNTAX;
    }
    pugi::xml_node top = doc.document_element();
    pugi::xml_node device = Child(top, "device");
    if (!IsNamed(top, "root") || !device) return NPT_ERROR_INVALID_SYNTAX;
    NPT_String uuid = stripUuid(ChildText(device, "UDN"));
    if (uuid.IsEmpty()) return NPT_ERROR_INVALID_SYNTAX;
    root = PLT_DeviceDataReference(new PLT_DeviceData(description_url, uuid, lease_time));
    NPT_String base = ChildText(top, "URLBase");
    if (!base.IsEmpty()) {
        // A URLBase that does not parse is ignored, and the description URL set by the constructor
        // stays the base.
        NPT_HttpUrl b(base);
        if (b.IsValid()) {
            // A URL base without a trailing path resolves relative paths at "/".
            root->SetURLBase(b);
        }
    }
    // Runs after SetURLBase, because parseDevice copies the base into each embedded device it
    // creates.
    ParseState state;
    return parseDevice(device, *root, state, 0);
}
