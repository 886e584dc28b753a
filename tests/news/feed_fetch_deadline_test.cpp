// A feed server that trickles its answer: the fetch ends at the request deadline and reports it
// as its time-out.
#include "core/settings.h"
#include "core/shared_utils.h"
#include "news/feed_reader_fetch.h"
#include "platform/sysinfo.h"
#include "platform/xml.h"
#include "tests/core/web_request_fixture.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

class FeedFetchDeadline : public TempHomeTest {};

// The peer sends two bytes every 200 ms for about 12 seconds, so a limit on idle time would not
// trigger. It promises 200 body bytes but sends only 125, 5 for the opening tag and 60 times 2, so
// the body never completes either. Only the limit on the whole request can end the fetch early.
TEST_F(FeedFetchDeadline, ATricklingServerIsATimeOut)
{
    core::InitUserAgent();
    platform::setNetworkAliveTest([](std::uint32_t*) { return true; });
    webtest::useDirectConnection();
    std::vector<webtest::RawPeer::Piece> trickle{{"HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: 200\r\n\r\n<rss>", 0}};
    for (int i = 0; i < 60; ++i)
        trickle.push_back({"  ", 200}); // two bytes every 200 ms: never a stall
    webtest::RawPeer peer(trickle);
    const int saved = core::settings().general.RequestDeadline;
    core::settings().general.RequestDeadline = 1;
    platform::xml::Document document;
    news::XmlFetchOptions options;
    options.useDbThread = false;
    const auto start = std::chrono::steady_clock::now();
    const news::XmlFetchOutcome outcome = news::FetchXmlDocument(peer.url("/feed.xml"), document, options);
    const auto took = std::chrono::steady_clock::now() - start;
    // The deadline and the network override are global, so both are put back before the checks.
    core::settings().general.RequestDeadline = saved;
    platform::setNetworkAliveTest(nullptr);
    EXPECT_EQ(outcome.result, -4);
    // Well above the deadline to allow for a slow machine, yet far below the 12 seconds the
    // trickle takes.
    EXPECT_LT(took, 4s);
}
