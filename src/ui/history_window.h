#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/exchange_record.h"
#include "history/history_store.h"

class ExchangeRecorder;
class HexView;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableView;

// The exchanges of the history, newest first, read page by page on the
// recorder's thread: a history of any length opens at once.
class HistoryModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr std::size_t kPage = 500;
    enum Column { Time, Server, Request, Status, Size, Duration, ColumnCount };

    explicit HistoryModel(ExchangeRecorder* recorder, QObject* parent = nullptr);

    // Reads again from the start, keeping only the rows the filter matches.
    void setFilter(std::string filter);
    void reload() { setFilter(filter_); }
    const HistoryStore::Row& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    std::size_t total() const { return total_; }
    bool loading() const { return loading_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    void loaded();

private:
    ExchangeRecorder* recorder_;
    std::string filter_;
    std::vector<HistoryStore::Row> rows_;
    std::size_t total_ = 0;
    bool loading_ = false;
    std::uint64_t generation_ = 0;
};

// View → History…: the list with its filter, the selected exchange as text,
// as hex or decoded, and what can be done with exchanges: use one's request
// in the main window, compare two, delete, clear. Every read and write runs
// on the recorder's thread.
class HistoryWindow final : public QDialog {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const ExchangeRecord&)> useRequest;
        // The older exchange first; requests: compare the requests, not the responses.
        std::function<void(const ExchangeRecord&, const ExchangeRecord&, bool requests)> compare;
        std::function<void(bool)> setRecording;
        std::function<bool(const std::string&)> ask; // a yes/no question
        std::function<void(const std::string&)> error;
    };
    HistoryWindow(ExchangeRecorder* recorder, bool recording, Actions actions, QWidget* parent = nullptr);

    HistoryModel& model() { return *model_; }
    QTableView* list() const { return list_; }
    // The selected exchange as read (empty id: none).
    const ExchangeRecord& shown() const { return shown_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::vector<std::int64_t> selectedIds() const;
    void selectionChanged();
    void showRecord();
    void useRequest();
    void deleteSelected();
    void clearAll();
    void compareSelected();
    void updateButtons();

    ExchangeRecorder* recorder_;
    Actions actions_;
    HistoryModel* model_ = nullptr;
    QCheckBox* record_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QLabel* count_ = nullptr;
    QTableView* list_ = nullptr;
    QComboBox* view_ = nullptr;
    // Each side as text (Text, Decoded) or as a hex view that makes only the
    // lines in sight (Hex), one of them shown.
    QPlainTextEdit* request_ = nullptr;
    QPlainTextEdit* response_ = nullptr;
    HexView* requestHex_ = nullptr;
    HexView* responseHex_ = nullptr;
    QStackedWidget* requestSide_ = nullptr;
    QStackedWidget* responseSide_ = nullptr;
    QLabel* cut_ = nullptr; // says when the response was cut at the history's limit
    QPushButton* use_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* compare_ = nullptr;
    QCheckBox* compareRequests_ = nullptr; // Compare shows the requests, not the responses
    ExchangeRecord shown_;
    // Its body decoded, on the recorder's thread as it was read: empty
    // optional when it has no content encoding.
    Result<std::optional<std::string>> decoded_ = std::optional<std::string>{};
    std::uint64_t shownGeneration_ = 0;
};
