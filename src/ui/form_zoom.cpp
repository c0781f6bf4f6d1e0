#include <QFontMetrics>
#include <QListWidget>
#include <algorithm>

#include "ui/header_list_view.h"
#include "ui/memo.h"
#include "ui/tform1.h"

// Zoom: the four text boxes take the window's (design) font a number of
// pixels larger or smaller; every other control keeps the design font.
void TForm1::setZoom(int steps)
{
    zoomSteps_ = std::clamp(steps, kMinZoom, kMaxZoom);
    QFont zoomed = font();
    zoomed.setPixelSize(font().pixelSize() + zoomSteps_);
    for (QWidget* box : {static_cast<QWidget*>(contentBox), static_cast<QWidget*>(requestBox),
                         static_cast<QWidget*>(responseBox), static_cast<QWidget*>(headerList)})
        box->setFont(zoomed);
    // The header lines' height and the sideways extent follow the new font.
    headerView_->setItemHeight(std::max(QFontMetrics(zoomed).height(), HeaderListView::kItemHeight + zoomSteps_));
    fitHeaderWidth();
}
