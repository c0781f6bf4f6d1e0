/*
 * Lists recorded exchanges page by page, shows the selected one as text, hex or decoded body, and
 * offers to reuse, compare or delete. Work on the store goes through the recorder's read(), which
 * takes one function for the store and one that receives its result. Answers can arrive after the
 * filter or the selection has moved on, so reads for the list and for the shown exchange carry a
 * generation number, and an outdated answer is dropped. The shown exchange is held in shown_ and
 * decoded_, where id 0 means none. Results leave the window through the callbacks in Actions.
 */
#include "ui/history_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "exchange/exchange_recorder.h"
#include "history/decoded_body_text.h"
#include "ui/hex_view.h"
#include "ui/latin1.h"

namespace {

using Rows = Result<std::vector<HistoryStore::Row>>;
// The first rows for a filter together with the number of all matches. The defaults, no rows and
// zero, are the answer when there is no store.
struct Page {
    Rows rows = std::vector<HistoryStore::Row>{};
    Result<std::size_t> total = std::size_t{0};
};
// One exchange as read, its body decoded there too.
struct Selected {
    // Starts as an error, so that without a store the window goes on showing no exchange.
    Result<ExchangeRecord> record = Error{"The history is not open", {}};
    // Has three outcomes: an error when decoding failed, an empty optional when the body has no
    // content encoding, and otherwise the decoded text.
    Result<std::optional<std::string>> decoded = std::optional<std::string>{};
};

QString sizeText(std::int64_t bytes)
{
    // A larger unit starts at ten of it, so the whole-number division keeps two digits or more:
    // 10239 stays in bytes, 10240 becomes 10 KiB and 20000 becomes 19 KiB.
    if (bytes < 10 * 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 10 * 1024 * 1024)
        return QString::number(bytes / 1024) + QStringLiteral(" KiB");
    return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MiB");
}

} // namespace

HistoryModel::HistoryModel(ExchangeRecorder* recorder, QObject* parent)
    : QAbstractTableModel(parent), recorder_(recorder)
{
}

void HistoryModel::setFilter(std::string filter)
{
    filter_ = std::move(filter);
    // From here on the answer to any earlier read, a first page or a further one, no longer
    // matches and is dropped.
    const std::uint64_t generation = ++generation_;
    // The old rows go at once, not when the answer comes, so rows of the previous filter are never
    // shown under the new one.
    beginResetModel();
    rows_.clear();
    total_ = 0;
    endResetModel();
    if (recorder_ == nullptr)
        return;
    loading_ = true;
    // The store's function gets its own copy of the filter, since filter_ may change before it
    // runs.
    recorder_->read<Page>(
        [filter = filter_](HistoryStore* store) {
            Page p;
            if (store == nullptr)
                return p;
            p.total = store->count(filter);
            p.rows = store->list(filter, kPage);
            return p;
        },
        [this, generation](Page p) {
            if (generation != generation_)
                return; // a newer filter is being read
            // Cleared only by the answer that is still wanted. A dropped one leaves it set,
            // because the newer read is still under way.
            loading_ = false;
            if (p.rows && p.total && !p.rows->empty()) {
                // The last row is inclusive, so 50 rows are announced as 0 to 49. An empty page
                // must not get here, as its last row would be -1.
                beginInsertRows({}, 0, static_cast<int>(p.rows->size()) - 1);
                rows_ = std::move(p.rows.value());
                total_ = *p.total;
                endInsertRows();
            }
            // Sent for an empty or failed read as well, so the count and the buttons are brought
            // up to date in each case.
            emit loaded();
        });
}

int HistoryModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    const HistoryStore::Row& r = row(index.row());
    switch (index.column()) {
    case Time:
        // Shown in local time, which is what this conversion gives by default.
        return QDateTime::fromMSecsSinceEpoch(r.startedMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    case Server:
        return qs(r.server) + QLatin1Char(':') + QString::number(r.port) +
               (r.tls ? QStringLiteral(" (TLS)") : QString());
    case Request:
        // A cell gets at most 500 characters, however long the request line is.
        return qs(r.requestLine.substr(0, 500));
    case Status: {
        // The code and the reason: the status line without its version.
        const std::size_t blank = r.statusLine.find(' ');
        // "HTTP/1.1 404 Not Found" becomes "404 Not Found". A line without a blank is shown whole.
        return qs(blank == std::string::npos ? r.statusLine : r.statusLine.substr(blank + 1, 200));
    }
    case Size:
        return sizeText(r.size);
    case Duration:
        // A negative duration stands for none and leaves the cell empty.
        return r.durationMs < 0 ? QString() : QString::number(r.durationMs, 'f', 1) + QStringLiteral(" ms");
    default:
        return {};
    }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Indexed by column number, so the names must keep the order and the number of the columns.
    static const char* const names[] = {"Time", "Server", "Request", "Status", "Size", "Duration"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

bool HistoryModel::canFetchMore(const QModelIndex& parent) const
{
    // The view asks again while it is scrolled. Without the loading_ test the same page would be
    // requested, and added, twice.
    return !parent.isValid() && !loading_ && rows_.size() < total_;
}

void HistoryModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent) || recorder_ == nullptr)
        return;
    loading_ = true;
    const std::uint64_t generation = generation_;
    // The rows already held give the offset of the next page: with 300 of them, the list goes on
    // at offset 300. It is read now, before the store's function runs.
    recorder_->read<Rows>(
        [filter = filter_, offset = rows_.size()](HistoryStore* store) -> Rows {
            if (store == nullptr)
                return std::vector<HistoryStore::Row>{};
            return store->list(filter, kPage, offset);
        },
        [this, generation](Rows rows) {
            if (generation != generation_)
                return;
            loading_ = false;
            // An error ends the paging just as an empty page does. With total_ brought down to the
            // rows held, canFetchMore() turns false; otherwise the view could ask for the same
            // page again and again.
            if (!rows || rows->empty()) {
                total_ = rows_.size(); // nothing more comes
                return;
            }
            const int first = static_cast<int>(rows_.size());
            beginInsertRows({}, first, first + static_cast<int>(rows->size()) - 1);
            rows_.insert(rows_.end(), rows->begin(), rows->end());
            endInsertRows();
            emit loaded();
        });
}

HistoryWindow::HistoryWindow(ExchangeRecorder* recorder, bool recording, Actions actions, QWidget* parent)
    : QDialog(parent), recorder_(recorder), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("historyWindow"));
    setWindowTitle(QStringLiteral("History"));
    setModal(false);
    model_ = new HistoryModel(recorder, this);

    record_ = new QCheckBox(QStringLiteral("Record exchanges"), this);
    record_->setObjectName(QStringLiteral("recordExchanges"));
    // Set before toggled is connected, so showing the starting state does not call setRecording.
    record_->setChecked(recording);
    record_->setEnabled(recorder != nullptr);
    connect(record_, &QCheckBox::toggled, this, [this](bool on) {
        if (actions_.setRecording)
            actions_.setRecording(on);
    });
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("historyFilter"));
    filter_->setPlaceholderText(QStringLiteral("Filter: text in the request line, the status line or the server"));
    filter_->setClearButtonEnabled(true);
    // Each keystroke starts a read of its own; setFilter() sees to it that only the last one fills
    // the table.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) { model_->setFilter(bytes(text)); });
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("historyCount"));
    connect(model_, &HistoryModel::loaded, this, [this] {
        count_->setText(recorder_ == nullptr ? QStringLiteral("No history file")
                                             : QString::number(model_->total()) + QStringLiteral(" exchanges"));
        updateButtons();
    });

    list_ = new QTableView(this);
    list_->setObjectName(QStringLiteral("historyList"));
    list_->setModel(model_);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->setWordWrap(false);
    // Must come after setModel(), which gives the view a new selection model; a connection made
    // earlier would be to the wrong one.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });

    view_ = new QComboBox(this);
    view_->setObjectName(QStringLiteral("historyView"));
    // showRecord() goes by position, 1 for Hex and 2 for Decoded, so a change of order here needs
    // one there.
    view_->addItems({QStringLiteral("Text"), QStringLiteral("Hex"), QStringLiteral("Decoded")});
    // Connected after the items are added: the first item changes the index, and showRecord()
    // would then run before the boxes below exist.
    connect(view_, &QComboBox::currentIndexChanged, this, [this] { showRecord(); });
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    request_ = new QPlainTextEdit(this);
    request_->setObjectName(QStringLiteral("historyRequest"));
    response_ = new QPlainTextEdit(this);
    response_->setObjectName(QStringLiteral("historyResponse"));
    for (QPlainTextEdit* box : {request_, response_}) {
        box->setReadOnly(true);
        box->setLineWrapMode(QPlainTextEdit::NoWrap);
        box->setFont(fixed);
    }
    requestHex_ = new HexView(this);
    requestHex_->setObjectName(QStringLiteral("historyRequestHex"));
    responseHex_ = new HexView(this);
    responseHex_->setObjectName(QStringLiteral("historyResponseHex"));
    requestSide_ = new QStackedWidget(this);
    // Page 0 is the text and page 1 the hex view, on both sides; showRecord() chooses by these
    // numbers.
    requestSide_->addWidget(request_);
    requestSide_->addWidget(requestHex_);
    responseSide_ = new QStackedWidget(this);
    responseSide_->addWidget(response_);
    responseSide_->addWidget(responseHex_);
    cut_ = new QLabel(this);
    cut_->setObjectName(QStringLiteral("historyCut"));
    cut_->hide();

    use_ = new QPushButton(QStringLiteral("Use this request"), this);
    use_->setObjectName(QStringLiteral("useRequest"));
    compare_ = new QPushButton(QStringLiteral("Compare"), this);
    compare_->setObjectName(QStringLiteral("compareExchanges"));
    delete_ = new QPushButton(QStringLiteral("Delete"), this);
    delete_->setObjectName(QStringLiteral("deleteExchanges"));
    clear_ = new QPushButton(QStringLiteral("Clear history"), this);
    clear_->setObjectName(QStringLiteral("clearHistory"));
    connect(use_, &QPushButton::clicked, this, [this] { useRequest(); });
    connect(compare_, &QPushButton::clicked, this, [this] { compareSelected(); });
    connect(delete_, &QPushButton::clicked, this, [this] { deleteSelected(); });
    connect(clear_, &QPushButton::clicked, this, [this] { clearAll(); });
    compareRequests_ = new QCheckBox(QStringLiteral("Compare requests"), this);
    compareRequests_->setObjectName(QStringLiteral("compareRequests"));
    // Without a compare callback neither the button nor its check box is offered.
    compare_->setVisible(static_cast<bool>(actions_.compare));
    compareRequests_->setVisible(static_cast<bool>(actions_.compare));

    // Layouts made without a parent get one when they are added to another layout, which then owns
    // them.
    auto* top = new QHBoxLayout;
    top->addWidget(record_);
    top->addWidget(filter_, 1);
    top->addWidget(count_);
    auto* details = new QWidget(this);
    auto* detailLayout = new QVBoxLayout(details);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    auto* viewRow = new QHBoxLayout;
    viewRow->addWidget(new QLabel(QStringLiteral("Show:"), details));
    viewRow->addWidget(view_);
    viewRow->addStretch(1);
    detailLayout->addLayout(viewRow);
    auto* texts = new QSplitter(Qt::Horizontal, details);
    texts->addWidget(requestSide_);
    texts->addWidget(responseSide_);
    detailLayout->addWidget(texts, 1);
    detailLayout->addWidget(cut_);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(list_);
    split->addWidget(details);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(use_);
    buttons->addWidget(compare_);
    buttons->addWidget(compareRequests_);
    buttons->addWidget(delete_);
    buttons->addWidget(clear_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    resize(900, 640);
    // Comes last, since it needs the list's selection model and all the buttons.
    updateButtons();
}

void HistoryWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The constructor reads nothing: the first list comes from here, and showing the window again
    // picks up what was recorded in the meantime.
    model_->reload();
}

std::vector<std::int64_t> HistoryWindow::selectedIds() const
{
    std::vector<std::int64_t> ids;
    // Gives one index for each selected row. Their order is not promised, so compareSelected()
    // puts its pair in order itself.
    for (const QModelIndex& i : list_->selectionModel()->selectedRows())
        ids.push_back(model_->row(i.row()).id);
    return ids;
}

void HistoryWindow::updateButtons()
{
    const std::size_t n = list_->selectionModel()->selectedRows().size();
    // One selected row is not enough: until its record has been read, shown_ has id 0 and there is
    // nothing to use.
    use_->setEnabled(n == 1 && shown_.id != 0);
    compare_->setEnabled(n == 2);
    delete_->setEnabled(n > 0);
    clear_->setEnabled(recorder_ != nullptr && model_->rowCount() > 0);
}

// The selected exchange is read whole off the window's thread.
void HistoryWindow::selectionChanged()
{
    const std::vector<std::int64_t> ids = selectedIds();
    // Overtakes any read for an earlier selection. Emptying shown_ along with it keeps "Use this
    // request" from passing on the exchange of a row that is no longer selected.
    const std::uint64_t generation = ++shownGeneration_;
    shown_ = ExchangeRecord{};
    decoded_ = std::optional<std::string>{};
    updateButtons();
    // No row or several rows clear the boxes at once. For a single row they are filled when its
    // record arrives.
    if (ids.size() != 1 || recorder_ == nullptr) {
        showRecord();
        return;
    }
    recorder_->read<Selected>(
        [id = ids.front()](HistoryStore* store) {
            Selected s;
            if (store == nullptr)
                return s;
            // The body is decoded here too, so a large one does not hold up the window. A decoding
            // error stays in its own field and does not lose the record.
            s.record = store->get(id);
            if (s.record)
                s.decoded = decodedBodyText(s.record->response);
            return s;
        },
        [this, generation](Selected s) {
            if (generation != shownGeneration_)
                return;
            // After a failed read shown_ still has id 0, so showRecord() clears the boxes.
            if (s.record) {
                shown_ = std::move(s.record.value());
                decoded_ = std::move(s.decoded);
            }
            showRecord();
            updateButtons();
        });
}

void HistoryWindow::showRecord()
{
    const bool hex = view_->currentIndex() == 1;
    requestSide_->setCurrentIndex(hex ? 1 : 0);
    responseSide_->setCurrentIndex(hex ? 1 : 0);
    const std::int64_t kept = static_cast<std::int64_t>(shown_.response.size());
    // responseSize counts what came, the string what was kept: 5000000 bytes with 1048576 kept
    // leave 3951424 to report.
    cut_->setVisible(shown_.id != 0 && shown_.responseSize > kept);
    if (cut_->isVisible())
        cut_->setText(QString::number(shown_.responseSize - kept) +
                      QStringLiteral(" more bytes came; the history keeps the first ") + QString::number(kept) +
                      QStringLiteral("."));
    if (shown_.id == 0) {
        request_->clear();
        response_->clear();
        requestHex_->setBytes({});
        responseHex_->setBytes({});
        return;
    }
    if (hex) {
        requestHex_->setBytes(shown_.request);
        responseHex_->setBytes(shown_.response);
        return;
    }
    // The request stays plain text in the Decoded view as well; only the response has a decoded
    // form.
    request_->setPlainText(qs(shown_.request));
    // The order of the tests matters: decoded_ must hold no error before its optional is looked
    // at, and the optional must hold a text before it is read.
    if (view_->currentIndex() != 2)
        response_->setPlainText(qs(shown_.response));
    else if (!decoded_)
        response_->setPlainText(qs("The body cannot be decoded: " + decoded_.error().message + "."));
    else if (!decoded_->has_value())
        response_->setPlainText(QStringLiteral("The body has no content encoding."));
    else
        response_->setPlainText(qs(**decoded_));
}

void HistoryWindow::useRequest()
{
    // Passes on the record already read for the selection, so no further read is needed.
    if (shown_.id != 0 && actions_.useRequest)
        actions_.useRequest(shown_);
}

void HistoryWindow::deleteSelected()
{
    const std::vector<std::int64_t> ids = selectedIds();
    if (ids.empty() || recorder_ == nullptr)
        return;
    // Works on a copy of the ids, so the selection may change meanwhile. Without a store there is
    // nothing to remove, and that counts as success.
    recorder_->read<Result<void>>(
        [ids](HistoryStore* store) -> Result<void> { return store == nullptr ? Result<void>() : store->remove(ids); },
        [this](Result<void> done) {
            if (!done && actions_.error)
                actions_.error(done.error().message);
            // Done after a failure too, so the table follows what the store holds.
            model_->reload();
        });
}

void HistoryWindow::clearAll()
{
    // The question is put only if there is a callback for it; without one the history is cleared
    // straight away.
    if (recorder_ == nullptr || (actions_.ask && !actions_.ask("Remove every exchange from the history?")))
        return;
    // Takes no filter: exchanges the current filter hides are removed as well.
    recorder_->read<Result<void>>(
        [](HistoryStore* store) -> Result<void> { return store == nullptr ? Result<void>() : store->clear(); },
        [this](Result<void> done) {
            if (!done && actions_.error)
                actions_.error(done.error().message);
            model_->reload();
        });
}

void HistoryWindow::compareSelected()
{
    const std::vector<std::int64_t> ids = selectedIds();
    // The ids are indexed below without a further check, so exactly two must be there.
    if (ids.size() != 2 || recorder_ == nullptr || !actions_.compare)
        return;
    using Pair = Result<std::pair<ExchangeRecord, ExchangeRecord>>;
    recorder_->read<Pair>(
        [ids](HistoryStore* store) -> Pair {
            if (store == nullptr)
                return Error{"The history is not open", {}};
            // Both records are read in one go, and the first failure ends it, as a comparison
            // needs both.
            Result<ExchangeRecord> a = store->get(ids[0]);
            if (!a)
                return a.error();
            Result<ExchangeRecord> b = store->get(ids[1]);
            if (!b)
                return b.error();
            // The older one on the left.
            if (b->startedMs < a->startedMs || (b->startedMs == a->startedMs && b->id < a->id))
                std::swap(a.value(), b.value());
            // Equal start times are settled by id, so 9 and 7 come out as 7 and 9 whichever was
            // selected first.
            return std::make_pair(std::move(a.value()), std::move(b.value()));
        },
        [this](Pair pair) {
            if (!pair) {
                if (actions_.error)
                    actions_.error(pair.error().message);
                return;
            }
            // The check box is read when the answer arrives, not when the button was clicked.
            actions_.compare(pair->first, pair->second, compareRequests_->isChecked());
        });
}
