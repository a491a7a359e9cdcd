#pragma once
// The kit's record of a device, hosted or discovered: identity, description
// texts, icons, services, embedded devices and URL base, plus three fields
// only the application's control-point layer reads and writes.
//
// Threads: a discovered record is filled on a kit thread before it is
// published; afterwards the kit only reads it (the lease fields are updated
// under the control point's lock). The three transport fields belong to the
// application's main thread.
#include <memory>
#include <vector>

#include "platform/kit/NPT_List.h"
#include "platform/kit/NPT_Reference.h"
#include "platform/kit/NPT_String.h"
#include "platform/kit/NPT_Time.h"
#include "platform/kit/NPT_Url.h"
#include "platform/kit/PLT_Service.h"

class PLT_DeviceData;
typedef NPT_Reference<PLT_DeviceData> PLT_DeviceDataReference;
typedef NPT_List<PLT_DeviceDataReference> PLT_DeviceDataReferenceList;

struct PLT_DeviceIcon {
    PLT_DeviceIcon() = default;
    PLT_DeviceIcon(const char* mimetype, NPT_Int32 width, NPT_Int32 height, NPT_Int32 depth, const char* urlpath)
        : m_MimeType(mimetype), m_Width(width), m_Height(height), m_Depth(depth), m_UrlPath(urlpath) {}
    NPT_String m_MimeType;
    NPT_Int32 m_Width = 0;
    NPT_Int32 m_Height = 0;
    NPT_Int32 m_Depth = 0;
    NPT_String m_UrlPath;
};

constexpr const char* PLT_DEFAULT_MANUFACTURER = "Orvanta";
constexpr const char* PLT_DEFAULT_MANUFACTURER_URL = "https://www.orvanta.com";

class PLT_DeviceData {
public:
    // An empty or missing `uuid` gets a new random one (8-4-4-4-12, lower case).
    explicit PLT_DeviceData(const NPT_HttpUrl& description_url = NPT_HttpUrl(), const char* uuid = "",
                            NPT_TimeStamp lease_time = NPT_TimeStamp::FromSeconds(1800), const char* device_type = "",
                            const char* friendly_name = "");
    virtual ~PLT_DeviceData();
    PLT_DeviceData(const PLT_DeviceData&) = delete;
    PLT_DeviceData& operator=(const PLT_DeviceData&) = delete;

    // The twelve public text fields.
    NPT_String m_FriendlyName;
    NPT_String m_Manufacturer;
    NPT_String m_ManufacturerURL;
    NPT_String m_ModelDescription;
    NPT_String m_ModelName;
    NPT_String m_ModelNumber;
    NPT_String m_ModelURL;
    NPT_String m_SerialNumber;
    NPT_String m_UPC;
    NPT_String m_PresentationURL;
    NPT_String m_DlnaDoc;
    NPT_String m_DlnaCap;
    // Kept for the application's renderer handling; the kit never touches them.
    NPT_Int32 m_LastTransportState = 0;       // TransportStateCode
    NPT_Int32 m_CurrentTransportActions = 0;  // TransportActionMask
    NPT_Int32 m_CurrentVolume = 0;            // 0..100

    const NPT_String& GetUUID() const { return uuid_; }
    const NPT_String& GetType() const { return type_; }
    const NPT_String& GetFriendlyName() const { return m_FriendlyName; }
    void SetType(const char* type) { type_ = type; }

    // The base that relative URLs of the description resolve against: the
    // description's URLBase element, else the description URL itself.
    const NPT_HttpUrl& GetURLBase() const { return urlBase_; }
    void SetURLBase(const NPT_HttpUrl& url) { urlBase_ = url; }
    const NPT_HttpUrl& GetDescriptionUrl() const { return descriptionUrl_; }
    void SetDescriptionUrl(const NPT_HttpUrl& url) { descriptionUrl_ = url; }
    // `url` made absolute against the URL base.
    NPT_HttpUrl NormalizeURL(const NPT_String& url) const;

    NPT_TimeStamp GetLeaseTime() const { return leaseTime_; }
    void SetLeaseTime(NPT_TimeStamp lease) { leaseTime_ = lease; }
    // Wall-clock time of the last announcement or search answer.
    NPT_TimeStamp GetLeaseTimeLastUpdate() const { return leaseUpdated_; }
    void SetLeaseTimeLastUpdate(NPT_TimeStamp t) { leaseUpdated_ = t; }

    const NPT_List<PLT_DeviceIcon>& GetIcons() const { return icons_; }
    NPT_Result AddIcon(const PLT_DeviceIcon& icon);
    // The URL of the best icon (largest, then deepest) within the given limits
    // (null / 0 meaning none), made absolute; empty when no icon has a URL.
    NPT_String GetIconUrl(const char* mimetype = nullptr, NPT_Int32 maxsize = 0, NPT_Int32 maxdepth = 0) const;

    // Services (owned by the record).
    const std::vector<std::unique_ptr<PLT_Service>>& GetServices() const { return services_; }
    NPT_Result AddService(PLT_Service* service);
    // By type, with a trailing ":*" matching any version; NPT_ERROR_NO_SUCH_ITEM when none.
    NPT_Result FindServiceByType(const char* type, PLT_Service*& service) const;
    NPT_Result FindServiceById(const char* id, PLT_Service*& service) const;
    // By the name a hosted service was made with ("AVTransport"); PLT_DeviceHostControl.cpp.
    NPT_Result FindServiceByName(const char* name, PLT_Service*& service) const;
    NPT_Result FindServiceBySCPDURL(const char* url, PLT_Service*& service) const;
    NPT_Result FindServiceByControlURL(const char* url, PLT_Service*& service) const;
    NPT_Result FindServiceByEventSubURL(const char* url, PLT_Service*& service) const;

    const PLT_DeviceDataReferenceList& GetEmbeddedDevices() const { return embedded_; }
    NPT_Result AddEmbeddedDevice(PLT_DeviceDataReference& device);
    // Searches this device and, depth first, its embedded devices (not itself for the By-UUID form's root).
    NPT_Result FindEmbeddedDevice(const char* uuid, PLT_DeviceDataReference& device) const;
    NPT_Result FindEmbeddedDeviceByType(const char* type, PLT_DeviceDataReference& device) const;
    PLT_DeviceData* GetParent() const { return parent_; }
    bool IsRoot() const { return parent_ == nullptr; }
    // This device's UUID and those of all its embedded devices.
    NPT_List<NPT_String> GetAllUUIDs() const;

    // The device description document of this (root) device, with `url_base`
    // as its URLBase (the address the asking client reached us on).
    NPT_Result GetDescription(NPT_String& xml, const NPT_HttpUrl& url_base) const;

    // Fills `root` (made here) from a description document fetched from
    // `description_url`: root device, embedded devices, services (without
    // their SCPDs), icons, URL base. Fails with NPT_ERROR_INVALID_SYNTAX on a
    // document that is not a device description or has no UDN.
    static NPT_Result SetDescription(PLT_DeviceDataReference& root, NPT_TimeStamp lease_time,
                                     const NPT_HttpUrl& description_url, const char* xml, std::size_t length);

    // A new random UUID, 8-4-4-4-12 lower-case hexadecimal digits.
    static NPT_String GenerateUUID();

private:
    NPT_String uuid_;
    NPT_String type_;
    NPT_HttpUrl descriptionUrl_;
    NPT_HttpUrl urlBase_;
    NPT_TimeStamp leaseTime_;
    NPT_TimeStamp leaseUpdated_;
    NPT_List<PLT_DeviceIcon> icons_;
    std::vector<std::unique_ptr<PLT_Service>> services_;
    PLT_DeviceDataReferenceList embedded_;
    PLT_DeviceData* parent_ = nullptr;
};
