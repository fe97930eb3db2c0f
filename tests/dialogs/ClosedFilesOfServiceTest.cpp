// The closed files dialog reads the CLOSEAPP.INI of the service that holds
// the service port: the user's own, or the system service's, which runs as
// a system account of its own; another user's service is not believed. The
// port is held for real, by a socket of this account or by a child process
// running as another account.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <QListWidget>
#include <fstream>
#include <memory>

#include "dialogs/CClosedFilesDlg.h"
#include "link/ServiceCodes.h"
#include "link/UdpSocket.h"
#include "tests/support/AccountSocket.h"
#include "tests/support/TempDir.h"

namespace {

enum class Holder { None, ThisAccount, ServiceAccount, SystemAccount, OtherUser };

struct ServiceFilesCase {
    const char* name;
    Holder holder;
    const char* expectedApp;
};

const ServiceFilesCase kCases[] = {
    {"NoServiceRunningReadsTheUsersOwn", Holder::None, "User Editor"},
    {"ServiceOfThisAccountReadsTheUsersOwn", Holder::ThisAccount, "User Editor"},
    {"ServiceOfPylonwatchReadsTheSystemServicesFile", Holder::ServiceAccount, "System Editor"},
    {"ServiceOfAnotherSystemAccountReadsTheUsersOwn", Holder::SystemAccount, "User Editor"},
    {"ServiceOfAnotherUserReadsTheUsersOwn", Holder::OtherUser, "User Editor"},
};

class ClosedFilesOfService : public testing::TestWithParam<ServiceFilesCase> {
protected:
    static void WriteIni(const pwtest::TempDir& dir, const std::string& app) {
        std::ofstream((dir.path() / "CLOSEAPP.INI").string())
            << "[Main]\nAppNumber=1\nApp0=" << app << "\n[" << app << "]\nFileNumber=1\nFile0=/a\n";
    }

    pwtest::TempDir userDir, systemDir;
    pwtest::ScopedEnv userEnv{"PYLONWATCH_HOME", userDir.str()};
    pwtest::ScopedEnv systemEnv{"PYLONWATCH_SYSTEM_STATE_DIR", systemDir.str()};
};

TEST_P(ClosedFilesOfService, ListsTheApplicationsOfThatService) {
    const Holder holder = GetParam().holder;
    if ((holder == Holder::SystemAccount || holder == Holder::OtherUser ||
         holder == Holder::ServiceAccount) &&
        ::geteuid() != 0) {
        GTEST_SKIP() << "a socket of another account needs root";
    }
    WriteIni(userDir, "User Editor");
    WriteIni(systemDir, "System Editor");
    UdpSocket own;
    std::unique_ptr<AccountSocket> other;
    if (holder == Holder::ThisAccount) {
        ASSERT_TRUE(own.Bind(SERVICE_PORT, INADDR_LOOPBACK));
    } else if (holder == Holder::ServiceAccount) {
        const std::optional<AccountSocket::Ids> service = AccountSocket::ServiceAccount();
        ASSERT_TRUE(service) << "the account pylonwatch cannot be made";
        other = std::make_unique<AccountSocket>(service->uid, service->gid,
                                                AccountSocket::Kind::Udp, SERVICE_PORT);
        ASSERT_TRUE(other->IsOpen());
    } else if (holder == Holder::SystemAccount || holder == Holder::OtherUser) {
        // Another system account (www-data's uid 33), or nobody, whose uid is
        // in the users' range.
        const uid_t uid = holder == Holder::SystemAccount ? 33 : AccountSocket::NobodyUid();
        other = std::make_unique<AccountSocket>(uid, AccountSocket::NobodyGid(),
                                                AccountSocket::Kind::Udp, SERVICE_PORT);
        ASSERT_TRUE(other->IsOpen());
    }

    CClosedFilesDlg dlg;
    ASSERT_EQ(dlg.m_appList->count(), 1);
    EXPECT_EQ(dlg.m_appList->item(0)->text().toStdString(), GetParam().expectedApp);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosedFilesOfService, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
