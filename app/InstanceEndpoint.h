#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <string>

class QSocketNotifier;
class QWidget;

// How a second copy brings the running one back into view: the running
// copy's status window listens on a per-user local socket named after its
// title, in the runtime directory; a connection restores the window (shown
// normal, raised, activated). A plain Unix socket: the window needs no
// network library for it.
class InstanceEndpoint : public QObject {
    Q_OBJECT
public:
    explicit InstanceEndpoint(QObject* parent = nullptr);
    ~InstanceEndpoint() override;

    // <runtime directory>/<title>.window
    static QString PathIn(const std::string& runtimeDirectory, const QString& title);

    // Listens at path for requests to restore window. Whatever was left at
    // path is removed first: only the holder of the single-instance mutex
    // listens.
    bool Listen(const QString& path, QWidget* window);
    bool IsListening() const { return m_fd >= 0; }

    // Asks the copy listening at path to restore its window. False when no
    // copy listens there.
    static bool RequestRestore(const QString& path);

public slots:
    // Brings the window back as a second start does: shown normal, raised,
    // activated.
    void Restore();

signals:
    void restored();

private:
    void OnNewConnection();
    void Close();

    int m_fd = -1;
    std::string m_path;
    QSocketNotifier* m_notifier = nullptr;
    QPointer<QWidget> m_window;
};
