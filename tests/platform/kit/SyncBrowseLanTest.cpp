// BrowseSync against a content directory of our own, which records every
// request it gets and can answer with a fault, say nothing about its total,
// or hold a request without answering.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kit/PLT_HttpServer.h"
#include "platform/kit/PLT_Soap.h"
#include "platform/kit/PLT_SyncMediaBrowser.h"
#include "tests/platform/kit/FakeScpd.h"

namespace {

// Serves both as the type of the service the fixture's device offers and as the service named in
// the Browse response, so the two always agree.
constexpr const char* kCds = "urn:schemas-upnp-org:service:ContentDirectory:1";

// The argument names, inputs first and outputs second, are the ones Handle reads from a request
// and puts in its response; a change on one side has to be made on the other.
std::string Scpd() {
    return kittest::FakeScpd({{"Browse",
                               {"ObjectID", "BrowseFlag", "Filter", "StartingIndex", "RequestedCount", "SortCriteria"},
                               {"Result", "NumberReturned", "TotalMatches", "UpdateID"}}});
}

// An argument the request leaves out keeps its default here, so a missing StartingIndex looks the
// same as an explicit 0.
struct Request {
    std::string id, flag, filter, sort;
    unsigned start = 0, count = 0;
};

// A container of `size` items "i0".."i<size-1>".
class FakeDirectory {
public:
    // Not a multiple of the 30 objects the browser asks for at a time: a full browse gets pages of
    // 30, 30 and 15.
    unsigned size = 75;
    bool reportTotal = true;  // TotalMatches, or 0 as from a server that does not count
    // The default of -1 equals no index the tests ask for, so no request is refused.
    int faultAt = -1;         // StartingIndex answered with UPnP error 720
    int holdAt = -1;          // StartingIndex answered only after release()
    bool ignoreStart = false; // every page from the first object, as a broken server answers

    // Called by the server while the test's own thread may be reading the log, so mutex_ guards
    // requests_ and released_. The public switches above are set by a test before it starts the
    // browse they apply to.
    NPT_Result Handle(NPT_HttpRequest& request, NPT_HttpResponse& response) {
        auto soap = PLT_Soap::ParseRequest(request.GetEntity()->GetBody().view());
        if (!soap) {
            response.SetStatus(400);
            return NPT_SUCCESS;
        }
        Request r;
        for (const auto& a : soap->arguments) {
            if (a.name == "ObjectID") r.id = a.value;
            if (a.name == "BrowseFlag") r.flag = a.value;
            if (a.name == "Filter") r.filter = a.value;
            if (a.name == "SortCriteria") r.sort = a.value;
            if (a.name == "StartingIndex") r.start = std::stoul(a.value);
            if (a.name == "RequestedCount") r.count = std::stoul(a.value);
        }
        {
            // The request is logged before any hold or fault, so the tests also see requests that
            // got no useful answer. Waiting gives up the mutex, which lets requests() and
            // release() run meanwhile. The limit of 20 seconds ends the hold even if nobody calls
            // release().
            std::unique_lock<std::mutex> lock(mutex_);
            requests_.push_back(r);
            if (int(r.start) == holdAt) cv_.wait_for(lock, std::chrono::seconds(20), [&] { return released_; });
        }
        // A SOAP error travels as HTTP status 500 with the fault in the body, so the browser gets
        // a well-formed refusal and not a broken connection.
        if (int(r.start) == faultAt) {
            response.SetStatus(500);
            response.GetEntity()->SetInputStream(NPT_String(PLT_Soap::BuildFault(720, "Cannot process the request")));
            response.GetEntity()->SetContentType(PLT_Soap::kContentType);
            return NPT_SUCCESS;
        }
        std::string didl =
            "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
            " xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">";
        unsigned n = 0;
        if (r.flag == "BrowseMetadata") {
            didl += "<container id=\"" + r.id + "\" parentID=\"0\" restricted=\"1\" childCount=\"" + std::to_string(size) +
                    "\"><dc:title>Folder</dc:title><upnp:class>object.container.storageFolder</upnp:class></container>";
            n = 1;
        } else {
            // With 75 items, a start of 60 and a count of 30 the loop runs from i60 to i74 and
            // leaves n at 15. A start of 75 adds nothing, and the answer is a valid but empty list
            // with n at 0.
            unsigned from = ignoreStart ? 0 : r.start;
            for (unsigned i = from; i < size && i < from + r.count; ++i, ++n)
                didl += "<item id=\"i" + std::to_string(i) + "\" parentID=\"" + r.id +
                        "\" restricted=\"1\"><dc:title>Track " + std::to_string(i) +
                        "</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class>"
                        "<res protocolInfo=\"http-get:*:audio/mpeg:*\">http://192.0.2.10/" +
                        std::to_string(i) + ".mp3</res></item>";
        }
        didl += "</DIDL-Lite>";
        // BrowseMetadata describes the one object itself, so its total is 1 whatever the size of
        // the container.
        unsigned total = r.flag == "BrowseMetadata" ? 1 : size;
        std::string body = PLT_Soap::BuildResponse(kCds, "Browse",
                                                   {{"Result", didl},
                                                    {"NumberReturned", std::to_string(n)},
                                                    {"TotalMatches", std::to_string(reportTotal ? total : 0)},
                                                    {"UpdateID", "7"}});
        response.SetStatus(200);
        response.GetEntity()->SetInputStream(NPT_String(body));
        response.GetEntity()->SetContentType(PLT_Soap::kContentType);
        return NPT_SUCCESS;
    }
    // Hands out a copy made under the lock, so a test can inspect it while a handler is still
    // adding requests.
    std::vector<Request> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // Nothing sets released_ back, so after this call holdAt no longer delays a request in the
    // same test.
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    std::vector<Request> requests_;
};

// Each test gets a new fixture, and with it an empty request log, default switches and a server of
// its own.
class SyncBrowse : public ::testing::Test {
protected:
    void SetUp() override {
        server_.AddRequestHandler("/ctl", [this](NPT_HttpRequest& req, const NPT_HttpRequestContext&,
                                                 NPT_HttpResponse& resp) { return fake_.Handle(req, resp); });
        // The server is constructed with port 0 and so listens on a free port the system picks.
        // GetPort() gives that port only once the server runs, which is why the base URL is built
        // after this line.
        ASSERT_EQ(server_.Start(), NPT_SUCCESS);
        NPT_HttpUrl base("127.0.0.1", server_.GetPort(), "/");
        // The device is put together by hand, not discovered, and its control URL leads back to
        // the handler registered above.
        device_ = PLT_DeviceDataReference(new PLT_DeviceData(base, "", NPT_TimeStamp::FromSeconds(1800),
                                                             "urn:schemas-upnp-org:device:MediaServer:1", "Fake"));
        device_->SetURLBase(base);
        auto* cds = new PLT_Service(device_.AsPointer(), kCds, "urn:upnp-org:serviceId:ContentDirectory");
        cds->SetControlURL("/ctl");
        // The service description is set directly, so the fake server needs no handler for
        // fetching it.
        ASSERT_EQ(cds->SetSCPDXML(Scpd()), NPT_SUCCESS);
        device_->AddService(cds);
        // Actions go through a running control point; it finds nothing here.
        ASSERT_EQ(cp_->Start(), NPT_SUCCESS);
    }
    void TearDown() override {
        // Comes first so that a handler still held in Handle can finish; otherwise it could sit
        // there for the rest of its 20 seconds while the server is being stopped.
        fake_.release();
        cp_->Stop();
        server_.Stop();
    }

    FakeDirectory fake_;
    PLT_HttpServer server_{NPT_IpAddress::Any, 0};
    PLT_DeviceDataReference device_;
    PLT_CtrlPointReference cp_{new PLT_CtrlPoint()};
};

// Reduces the log to pairs of start and count, in order of arrival, so a whole paging sequence is
// compared at once.
std::vector<std::pair<unsigned, unsigned>> Pages(const std::vector<Request>& requests) {
    std::vector<std::pair<unsigned, unsigned>> out;
    for (const auto& r : requests) out.emplace_back(r.start, r.count);
    return out;
}

TEST_F(SyncBrowse, PagesUntilTheTotalTheCountOrAnEmptyAnswer) {
    using Pages_ = std::vector<std::pair<unsigned, unsigned>>;
    // A max of 0 means no limit. With a limit of 40 the second page asks only for the 10 still
    // wanted. From start 10 the pages give 30, 30 and 5 objects, 65 in all. Without a total, the
    // short page of 15 does not end the browse; the empty answer at 75 does.
    struct Case {
        const char* name;
        bool reportTotal;
        NPT_Int32 start;
        NPT_Cardinal max;
        Pages_ pages;
        unsigned first, objects;
    } cases[] = {
        {"everything", true, 0, 0, {{0, 30}, {30, 30}, {60, 30}}, 0, 75},
        {"no total: ends on the empty answer", false, 0, 0, {{0, 30}, {30, 30}, {60, 30}, {75, 30}}, 0, 75},
        {"a count caps the result", true, 0, 40, {{0, 30}, {30, 10}}, 0, 40},
        {"a count above the total", true, 0, 100, {{0, 30}, {30, 30}, {60, 30}}, 0, 75},
        {"from a start index", true, 10, 0, {{10, 30}, {40, 30}, {70, 30}}, 10, 65},
        {"one page", true, 30, 30, {{30, 30}}, 30, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.reportTotal = c.reportTotal;
        PLT_SyncMediaBrowser browser(cp_);
        // The log grows over all cases of this test, so the requests of earlier cases are counted
        // here and cut off below.
        size_t before = fake_.requests().size();
        PLT_MediaObjectListReference list;
        ASSERT_EQ(browser.BrowseSync(device_, "7", list, false, c.start, c.max, "dc:date,res", "+dc:title"),
                  NPT_SUCCESS);
        auto requests = fake_.requests();
        requests.erase(requests.begin(), requests.begin() + before);
        EXPECT_EQ(Pages(requests), c.pages);
        for (const auto& r : requests) {
            EXPECT_EQ(r.id, "7");
            EXPECT_EQ(r.flag, "BrowseDirectChildren");
            EXPECT_EQ(r.filter, "dc:date,res");
            EXPECT_EQ(r.sort, "+dc:title");
        }
        ASSERT_FALSE(list.IsNull());
        // Fatal on a mismatch, because the loop below indexes the list up to this count.
        ASSERT_EQ(list->GetItemCount(), c.objects);
        for (unsigned i = 0; i < c.objects; ++i) EXPECT_EQ(list->GetItem(i)->m_ObjectID, "i" + std::to_string(c.first + i));
    }
}

TEST_F(SyncBrowse, AServerThatIgnoresTheStartIndexDoesNotLoopForever) {
    // Without a total, only a page that repeats the last one shows the server
    // is not paging: the browse ends there with what it gathered.
    fake_.reportTotal = false;
    // Both requests are answered with i0 to i29. The second page is recognised as a repeat and
    // left out, which is why 30 objects are expected and not 60.
    fake_.ignoreStart = true;
    PLT_SyncMediaBrowser browser(cp_);
    PLT_MediaObjectListReference list;
    EXPECT_EQ(browser.BrowseSync(device_, "7", list), NPT_SUCCESS);
    ASSERT_FALSE(list.IsNull());
    EXPECT_EQ(list->GetItemCount(), 30u);
    EXPECT_EQ(Pages(fake_.requests()), (std::vector<std::pair<unsigned, unsigned>>{{0, 30}, {30, 30}}));
}

TEST_F(SyncBrowse, MetadataAsksForOneObject) {
    PLT_SyncMediaBrowser browser(cp_);
    PLT_MediaObjectListReference list;
    ASSERT_EQ(browser.BrowseSync(device_, "0/Music", list, true), NPT_SUCCESS);
    auto requests = fake_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].flag, "BrowseMetadata");
    EXPECT_EQ(requests[0].count, 1u);
    // The call gives no filter, so this is the default of BrowseSync: all properties.
    EXPECT_EQ(requests[0].filter, "*");
    ASSERT_EQ(list->GetItemCount(), 1u);
    EXPECT_TRUE(list->GetItem(0)->IsContainer());
    EXPECT_EQ(list->GetItem(0)->m_ObjectID, "0/Music");
}

TEST_F(SyncBrowse, AFailedRequestKeepsWhatCameBefore) {
    // The page at 0 succeeds and the one at 30 is refused, so the caller gets an error together
    // with the first 30 objects.
    fake_.faultAt = 30;
    PLT_SyncMediaBrowser browser(cp_);
    PLT_MediaObjectListReference list;
    EXPECT_EQ(browser.BrowseSync(device_, "7", list), NPT_FAILURE);
    ASSERT_FALSE(list.IsNull());
    EXPECT_EQ(list->GetItemCount(), 30u);

    // The list is emptied first: nothing of an earlier result survives a
    // browse whose first request fails.
    fake_.faultAt = 0;
    EXPECT_EQ(browser.BrowseSync(device_, "7", list), NPT_FAILURE);
    ASSERT_FALSE(list.IsNull());
    EXPECT_EQ(list->GetItemCount(), 0u);
}

TEST_F(SyncBrowse, ARequestWithoutAnswerTimesOutAfterFiveSeconds) {
    // The first page is answered and the second is held, so the wait measured below is practically
    // that of one request.
    fake_.holdAt = 30;
    PLT_SyncMediaBrowser browser(cp_);
    PLT_MediaObjectListReference list;
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(browser.BrowseSync(device_, "7", list), NPT_ERROR_TIMEOUT);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_GE(waited, 4.9);
    // Well under the 20 seconds Handle holds a request, so the browse must have ended by its own
    // timeout and not by the late answer.
    EXPECT_LT(waited, 8.0);
    ASSERT_FALSE(list.IsNull());
    EXPECT_EQ(list->GetItemCount(), 30u);
    EXPECT_EQ(Pages(fake_.requests()), (std::vector<std::pair<unsigned, unsigned>>{{0, 30}, {30, 30}}));
    // The late answer, when it comes, goes nowhere.
    fake_.release();
}

TEST_F(SyncBrowse, ADeviceWithoutContentDirectoryIsRefused) {
    // This device has no services at all, so the browse has no control URL to turn to and is
    // refused as a wrong argument.
    PLT_DeviceDataReference bare(new PLT_DeviceData(NPT_HttpUrl("127.0.0.1", 9, "/")));
    PLT_SyncMediaBrowser browser(cp_);
    PLT_MediaObjectListReference list;
    EXPECT_EQ(browser.BrowseSync(bare, "0", list), NPT_ERROR_INVALID_PARAMETERS);
    EXPECT_TRUE(fake_.requests().empty());
}

} // namespace
