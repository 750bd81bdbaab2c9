// PDO mapping chips and containers under real drags: each drag starts from the chip's own mouse press and
// move, and Qt's drag loop is driven by mouse and key events sent to the window while QDrag::exec runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDataStream>
#include <QDrag>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>

#include "canopen/EDSParser.h"
#include "canopen/pdoMappingWidget.h"
#include "canopen/subIndexInfoPayload.h"
#include "tests/canopen/canopen_test_support.h"

namespace {

// Qt's drag loop runs on the minimal platform (the offscreen one ends every drag at once); fonts for the
// screenshots. Set before the shared test main creates the application.
QtMessageHandler g_default_handler = nullptr;

// The minimal platform warns once per drag that its drag pixmap window cannot size itself; keep the rest.
void DropPixmapWindowNotice(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Only a message that equals this text exactly is dropped; every other message goes on to the
  // handler that was installed before this one.
  if (message == QLatin1String("This plugin does not support propagateSizeHints()")) return;
  g_default_handler(type, context, message);
}

// The lambda runs while this file's globals are initialized, before the shared test main creates
// the application. The platform is chosen there only when QT_QPA_PLATFORM is unset, so a platform
// given by the caller stays. The bool exists only so the lambda has somewhere to run.
[[maybe_unused]] const bool kMinimalPlatform = [] {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "minimal:enable_fonts");
  // The previous handler is kept so that DropPixmapWindowNotice can pass on everything it does not
  // drop.
  g_default_handler = qInstallMessageHandler(DropPixmapWindowNotice);
  return true;
}();

// The container styles the tests expect: kInitialStyle before any drag has touched the container,
// kHighlightStyle while an accepted drag is over it, and kRestStyle afterwards. kRestStyle lacks
// the border radius of kInitialStyle, so a touched container can be told apart from a new one.
const QString kInitialStyle =
    QStringLiteral("background: #f0f0f0; border: 2px dashed #aaa; border-radius: 6px;");
const QString kHighlightStyle = QStringLiteral("background: #e0f2f1; border: 2px dashed #4CAF50;");
const QString kRestStyle = QStringLiteral("background: #f0f0f0; border: 2px dashed #aaa;");

// Every entry is built as mappable, with a fixed object type, access and default. Only the index,
// sub-index, name and data type vary, and the chip's byte size comes from the type: the tests
// expect 1 for uint8, 2 for uint16, 4 for uint32 and 8 for float64.
SubIndexInfo Entry(int index, int sub_index, const char* name, const char* type) {
  SubIndexInfo info;
  info.index_num = index;
  info.sub_index_num = sub_index;
  info.parameter_name = QString::fromUtf8(name);
  info.object_type = QStringLiteral("0x7");
  info.data_type = QString::fromLatin1(type);
  info.access_type = QStringLiteral("rwr");
  info.default_value = QStringLiteral("0");
  info.pdo_mapping = QStringLiteral("1");
  return info;
}

// Entries of the drive's monitoring and control objects, and a few that cannot be mapped.
const SubIndexInfo kStateBit = Entry(0x2001, 1, "State Bit", "uint16");
const SubIndexInfo kModeDisplay = Entry(0x2001, 2, "Control Mode Display", "uint16");
const SubIndexInfo kPosition = Entry(0x2001, 3, "Position", "uint32");
const SubIndexInfo kControlBit = Entry(0x2002, 1, "Control Bit", "uint16");
const SubIndexInfo kControlMode = Entry(0x2002, 2, "Control Mode", "uint16");
const SubIndexInfo kErrorRegister = Entry(0x1001, 0, "Error register", "uint8");
const SubIndexInfo kRatio = Entry(0x3000, 1, "Gear ratio", "float64");
const SubIndexInfo kDeviceName = Entry(0x1008, 0, "Manufacturer device name", "String");
const SubIndexInfo kFlag = Entry(0x3001, 1, "Brake flag", "0x0001");  // BOOLEAN: no size

// Containers are compared by parameter name in order, so a failure prints readable lists.
QStringList Names(const QList<SubIndexInfo>& entries) {
  QStringList names;
  for (const SubIndexInfo& info : entries) names.append(info.parameter_name);
  return names;
}

// Reads the chip layout rather than the widget's children, so the result is in on-screen order,
// which the reorder tests rely on. Layout items that are not chips (a non-widget item gives null)
// are skipped.
QList<DraggableWidget*> Chips(DropContainer* container) {
  QList<DraggableWidget*> chips;
  for (int i = 0; i < container->chipLayout->count(); ++i)
    if (auto* chip = qobject_cast<DraggableWidget*>(container->chipLayout->itemAt(i)->widget()))
      chips.append(chip);
  return chips;
}

// Chooses how RunDrag ends the drag loop: a button release at the last waypoint, or an Escape
// press.
enum class Finish { kRelease, kEscape };

struct Waypoint {
  QWidget* over;
  QPoint at;                         // in the widget's coordinates
  std::function<void()> check = {};  // runs while the cursor is there, inside the drag loop
};

// A window laid out like the PDO mapping tab: the palette of chips, two containers, free background.
class PdoMappingPage : public ::testing::Test {
 protected:
  // Layout from top to bottom: the palette grid, the two containers, then an 80-pixel background
  // label where a drop lands outside every container. The page is shown and settled first because
  // every synthetic event goes to its QWindow, which the assertion requires to exist.
  void SetUp() override {
    auto* layout = new QVBoxLayout(&page_);
    palette_layout_ = new QGridLayout;
    layout->addLayout(palette_layout_);
    first_ = new DropContainer(&page_);
    second_ = new DropContainer(&page_);
    layout->addWidget(first_);
    layout->addWidget(second_);
    background_ = new QLabel(QStringLiteral("background"), &page_);
    background_->setMinimumHeight(80);
    layout->addWidget(background_);
    page_.resize(1000, 520);
    page_.show();
    Settle();
    ASSERT_NE(page_.windowHandle(), nullptr);
  }

  // The palette is four columns wide, so chip n goes to row n/4 and column n%4. For example, the
  // fifth chip (n = 4) lands at row 1, column 0. Settling afterwards gives the chip a real
  // geometry before a drag maps points through it.
  DraggableWidget* PaletteChip(const SubIndexInfo& info) {
    auto* chip = new DraggableWidget(info);  // as the page makes them: no parent, then laid out
    const int n = palette_layout_->count();
    palette_layout_->addWidget(chip, n / 4, n % 4);
    Settle();
    return chip;
  }

  // Deferred deletes are sent explicitly, so chips removed with deleteLater are really gone. Only
  // then do the QPointer checks in the tests read null.
  static void Settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }

  // Events go to the window, not to a widget, because the drag loop follows the window's mouse. A
  // release names the left button as the changed button with none held; a move holds the left
  // button.
  void SendMouse(QEvent::Type type, const QPoint& global) {
    QWindow* window = page_.windowHandle();
    const Qt::MouseButton button = type == QEvent::MouseButtonRelease ? Qt::LeftButton : Qt::NoButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, window->mapFromGlobal(global), global, button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
  }

  // Only a press is sent. It is what ends the drag loop as a cancellation, with no drop.
  void SendEscape() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(page_.windowHandle(), &press);
  }

  // Runs `start`, which must enter QDrag::exec; inside the drag loop the cursor visits each waypoint and
  // then releases the button there (or presses Escape). Returns what `start` returns.
  Qt::DropAction RunDrag(const std::function<Qt::DropAction()>& start, const QList<Waypoint>& path,
                         Finish finish = Finish::kRelease) {
    // `start` blocks inside QDrag::exec, so this zero-delay single-shot timer can fire only from
    // within the drag loop's own event processing. `drove` then proves the loop ran. Each waypoint
    // gets two moves, the second one pixel to the right, and the release happens at that last
    // position.
    bool drove = false;
    QTimer driver;
    driver.setSingleShot(true);
    QObject::connect(&driver, &QTimer::timeout, [&] {
      drove = true;
      QPoint global;
      for (const Waypoint& point : path) {
        global = point.over->mapToGlobal(point.at);
        SendMouse(QEvent::MouseMove, global);
        SendMouse(QEvent::MouseMove, global + QPoint(1, 0));
        if (point.check) point.check();
      }
      if (finish == Finish::kRelease) {
        SendMouse(QEvent::MouseButtonRelease, global + QPoint(1, 0));
      } else {
        SendEscape();
      }
    });
    // A drag loop that missed its events would wait forever: end it after a bound, and fail.
    bool stuck = false;
    // If the loop is still running after ten seconds, Escape ends it and `stuck` fails the test.
    // Without this, a drag that missed its events would block forever.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
      stuck = true;
      SendEscape();
    });
    // Both timers start before `start` is called, since nothing after that call runs until the
    // drag has ended.
    driver.start(0);
    watchdog.start(10000);
    const Qt::DropAction result = start();
    EXPECT_TRUE(drove) << "the drag loop did not run";
    EXPECT_FALSE(stuck) << "the drag did not end on its events";
    // Settling after the drag removes chips that were deleted when it ended, before the caller
    // counts chips.
    Settle();
    return result;
  }

  // The chip's own press, then a move past the start-drag distance: the chip starts its drag.
  Qt::DropAction DragChip(DraggableWidget* chip, const QList<Waypoint>& path,
                          Finish finish = Finish::kRelease) {
    // The drag starts inside the chip's own mouse handling, so its result is read from the
    // dragFinished signal. When no signal came, ActionMask is returned, a value that no finished
    // drag reports, so a drag that never started fails every action comparison.
    QSignalSpy finished(chip, &DraggableWidget::dragFinished);
    const auto start = [&]() -> Qt::DropAction {
      const QPoint from(8, 8);
      QMouseEvent press(QEvent::MouseButtonPress, from, chip->mapToGlobal(from), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(chip, &press);
      // The move covers exactly the start-drag distance. The next test shows that one pixel less
      // starts nothing.
      const QPoint to = from + QPoint(QApplication::startDragDistance(), 0);
      QMouseEvent move(QEvent::MouseMove, to, chip->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QCoreApplication::sendEvent(chip, &move);
      return finished.isEmpty() ? Qt::ActionMask : finished.first().first().value<Qt::DropAction>();
    };
    const Qt::DropAction result = RunDrag(start, path, finish);
    EXPECT_EQ(finished.count(), 1);
    return result;
  }

  // Into the free space at the right end of a container's row.
  Waypoint IntoFreeSpace(DropContainer* container, std::function<void()> check = {}) {
    // A point 20 pixels from the right edge at half height lies right of every chip while the row
    // has room.
    return {container, QPoint(container->width() - 20, container->height() / 2), std::move(check)};
  }
  Waypoint OverBackground() { return {background_, QPoint(40, 40)}; }

  void Screenshot(const QString& name) {
    Settle();
    page_.grab().save(jz::test::ArtifactsFolder() + QLatin1Char('/') + name);
  }

  QWidget page_;
  QGridLayout* palette_layout_ = nullptr;
  DropContainer* first_ = nullptr;
  DropContainer* second_ = nullptr;
  QLabel* background_ = nullptr;
};

// ---- the widgets at rest ----

TEST_F(PdoMappingPage, ANewContainerIsEmpty) {
  // A new container offers 8 bytes, the data length of one classic CAN frame, and lists no
  // entries.
  EXPECT_EQ(first_->availableBytes, 8);
  EXPECT_TRUE(first_->getValidWidgetsSubIndexInfo(nullptr).isEmpty());
  EXPECT_EQ(first_->styleSheet(), kInitialStyle);
  EXPECT_EQ(first_->minimumHeight(), 80);
  EXPECT_TRUE(first_->acceptDrops());
  EXPECT_EQ(first_->chipLayout->spacing(), 10);
  EXPECT_EQ(first_->chipLayout->contentsMargins(), QMargins(10, 10, 10, 10));
}

TEST_F(PdoMappingPage, AChipShowsItsEntryAndSize) {
  DraggableWidget* chip = PaletteChip(kErrorRegister);
  const QList<QLabel*> labels = chip->findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 1);
  // The label joins the name and the byte size with no space before "Bytes"; the expected text
  // matches that exactly.
  EXPECT_EQ(labels[0]->text(), QStringLiteral("Error register (1Bytes)"));
  EXPECT_EQ(chip->byteSize, 1);
  EXPECT_EQ(chip->info.index_num, 0x1001);
  EXPECT_EQ(chip->minimumSize(), QSize(60, 40));
  EXPECT_FALSE(chip->acceptDrops());
  EXPECT_EQ(chip->styleSheet(), QStringLiteral("background: #4CAF50; color: white; border-radius: 4px;"));
  // The start position stays at the origin until the first press records one.
  EXPECT_EQ(chip->dragStartPosition, QPoint(0, 0));
}

TEST_F(PdoMappingPage, ADragStartsAtThePlatformsStartDistance) {
  DraggableWidget* chip = PaletteChip(kPosition);
  QSignalSpy finished(chip, &DraggableWidget::dragFinished);
  // Should a drag start anyway, its loop would wait for events: end it after a bound.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [this] { SendEscape(); });
  watchdog.start(5000);
  const QPoint from(8, 8);
  QMouseEvent press(QEvent::MouseButtonPress, from, chip->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(chip, &press);
  EXPECT_EQ(chip->dragStartPosition, from);
  // One pixel short of the start distance, with the button held: the drag must not start yet.
  const QPoint near = from + QPoint(QApplication::startDragDistance() - 1, 0);
  QMouseEvent move(QEvent::MouseMove, near, chip->mapToGlobal(near), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(chip, &move);
  EXPECT_TRUE(finished.isEmpty()) << "one pixel short of the start distance";
  // A move far past the distance with no button held must not start a drag either.
  QMouseEvent hover(QEvent::MouseMove, from + QPoint(40, 0), chip->mapToGlobal(from + QPoint(40, 0)),
                    Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(chip, &hover);
  EXPECT_TRUE(finished.isEmpty()) << "no drag without the left button";
}

// QDataStream, default version, big-endian: two 32-bit integers, then each text as its byte length and
// UTF-16 code units, a null text as 0xFFFFFFFF.
TEST(SubIndexInfoPayload, IsWrittenByteForByte) {
  // default_value is set to an empty text and the other texts stay null, so both encodings appear
  // in one payload.
  SubIndexInfo info;
  info.index_num = 0x2001;
  info.sub_index_num = 3;
  info.parameter_name = QStringLiteral("Pos");
  info.data_type = QStringLiteral("uint32");
  info.default_value = QStringLiteral("");
  const QByteArray expected = QByteArray::fromHex(
      "00002001"
      "00000003"
      "00000006"
      "0050006f0073"  // "Pos"
      "ffffffff"      // object_type (null)
      "ffffffff"      // storage_location (null)
      "0000000c"
      "00750069006e007400330032"  // "uint32"
      "ffffffff"                  // access_type (null)
      "ffffffff"                  // real_value (null)
      "00000000"                  // default_value (empty)
      "ffffffff");                // pdo_mapping (null)
  // Comparing hex strings makes a mismatch print the differing bytes.
  EXPECT_EQ(WriteSubIndexInfoPayload(info).toHex(), expected.toHex());

  const std::optional<SubIndexInfo> back = ReadSubIndexInfoPayload(expected);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->index_num, 0x2001);
  EXPECT_EQ(back->sub_index_num, 3);
  EXPECT_EQ(back->parameter_name, QStringLiteral("Pos"));
  EXPECT_EQ(back->data_type, QStringLiteral("uint32"));
  // The reader accepts only a payload of exactly the right length: one byte short, one byte extra
  // and empty input all give no value.
  EXPECT_FALSE(ReadSubIndexInfoPayload(expected.chopped(1)).has_value()) << "one byte short";
  EXPECT_FALSE(ReadSubIndexInfoPayload(expected + '\0').has_value()) << "one byte left over";
  EXPECT_FALSE(ReadSubIndexInfoPayload(QByteArray()).has_value());
}

// ---- drags from the palette ----

TEST_F(PdoMappingPage, PaletteChipsAreCopiedUntilTheContainerIsFull) {
  // The 4-byte position is dropped twice (8 → 4 → 0 bytes free), and the third drop is refused
  // with IgnoreAction. The palette chip never moves; each accepted drop adds a new chip to the
  // container.
  DraggableWidget* position = PaletteChip(kPosition);
  EXPECT_EQ(DragChip(position, {IntoFreeSpace(first_)}), Qt::MoveAction);
  EXPECT_EQ(first_->availableBytes, 4);
  EXPECT_EQ(Names(first_->getValidWidgetsSubIndexInfo(nullptr)), QStringList({"Position"}));
  EXPECT_EQ(position->parentWidget(), &page_) << "the palette chip stays where it is";
  EXPECT_TRUE(position->isVisible());

  EXPECT_EQ(DragChip(position, {IntoFreeSpace(first_)}), Qt::MoveAction);
  EXPECT_EQ(first_->availableBytes, 0);

  EXPECT_EQ(DragChip(position, {IntoFreeSpace(first_)}), Qt::IgnoreAction) << "no room for 4 more bytes";
  EXPECT_EQ(first_->availableBytes, 0);
  EXPECT_EQ(first_->getValidWidgetsSubIndexInfo(nullptr).size(), 2);
  EXPECT_EQ(first_->getValidWidgetsSubIndexInfo(nullptr)[1].index_num, 0x2001);
}

// 2 + 2 + 4 = 8 bytes, so the container is exactly full. The 1-byte error register is then refused
// there but fits into the empty second container.
TEST_F(PdoMappingPage, TwoUint16AndAUint32FillAContainerExactly) {
  DraggableWidget* control_bit = PaletteChip(kControlBit);
  DraggableWidget* control_mode = PaletteChip(kControlMode);
  DraggableWidget* position = PaletteChip(kPosition);
  DraggableWidget* error_register = PaletteChip(kErrorRegister);
  for (DraggableWidget* chip : {control_bit, control_mode, position})
    EXPECT_EQ(DragChip(chip, {IntoFreeSpace(first_)}), Qt::MoveAction);
  EXPECT_EQ(first_->availableBytes, 0);
  EXPECT_EQ(DragChip(error_register, {IntoFreeSpace(first_)}), Qt::IgnoreAction);
  EXPECT_EQ(Names(first_->getValidWidgetsSubIndexInfo(nullptr)),
            QStringList({"Control Bit", "Control Mode", "Position"}));
  EXPECT_EQ(DragChip(error_register, {IntoFreeSpace(second_)}), Qt::MoveAction);
  Screenshot(QStringLiteral("pdo_mapping_containers.png"));
}

// A float64 takes all 8 bytes, so even a 1-byte entry is refused after it.
TEST_F(PdoMappingPage, AFloat64FillsAContainerAlone) {
  DraggableWidget* ratio = PaletteChip(kRatio);
  EXPECT_EQ(DragChip(ratio, {IntoFreeSpace(first_)}), Qt::MoveAction);
  EXPECT_EQ(first_->availableBytes, 0);
  EXPECT_EQ(DragChip(PaletteChip(kErrorRegister), {IntoFreeSpace(first_)}), Qt::IgnoreAction);
}

// ---- chips that leave their container ----

TEST_F(PdoMappingPage, MovingAChipToAnotherContainerUpdatesBoth) {
  // The second container starts with Position, leaving 4 bytes. Moving State Bit there leaves it 2
  // and gives the first container back all 8. The dragged widget itself is deleted, as the null
  // QPointer shows.
  EXPECT_EQ(DragChip(PaletteChip(kPosition), {IntoFreeSpace(second_)}), Qt::MoveAction);
  EXPECT_EQ(DragChip(PaletteChip(kStateBit), {IntoFreeSpace(first_)}), Qt::MoveAction);
  ASSERT_EQ(Chips(first_).size(), 1);
  QPointer<DraggableWidget> moved = Chips(first_)[0];

  EXPECT_EQ(DragChip(moved, {IntoFreeSpace(second_)}), Qt::MoveAction);
  EXPECT_TRUE(moved.isNull()) << "the chip left its container";
  EXPECT_EQ(first_->availableBytes, 8);
  EXPECT_TRUE(first_->getValidWidgetsSubIndexInfo(nullptr).isEmpty());
  EXPECT_EQ(second_->availableBytes, 2);
  EXPECT_EQ(Names(second_->getValidWidgetsSubIndexInfo(nullptr)), QStringList({"Position", "State Bit"}));
}

// Each case first drops Control Mode Display into the first container (8 → 6 bytes). Releasing
// over the background or pressing Escape must then delete the chip and give back its 2 bytes.
TEST_F(PdoMappingPage, AChipReleasedNowhereOrCancelledIsRemoved) {
  struct Case {
    const char* why;
    QList<Waypoint> path;
    Finish finish;
  };
  const Case cases[] = {
      {"released over the page background", {OverBackground()}, Finish::kRelease},
      {"cancelled with Escape over its container", {IntoFreeSpace(first_)}, Finish::kEscape},
  };
  DraggableWidget* palette = PaletteChip(kModeDisplay);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(DragChip(palette, {IntoFreeSpace(first_)}), Qt::MoveAction);
    ASSERT_EQ(first_->availableBytes, 6);
    QPointer<DraggableWidget> chip = Chips(first_).value(0);
    ASSERT_FALSE(chip.isNull());
    EXPECT_EQ(DragChip(chip, c.path, c.finish), Qt::IgnoreAction);
    EXPECT_TRUE(chip.isNull());
    EXPECT_EQ(first_->availableBytes, 8);
    EXPECT_TRUE(Chips(first_).isEmpty());
  }
}

// ---- reordering inside a container ----

TEST_F(PdoMappingPage, ReordersByTheChipCentres) {
  // Three uint16 chips take 6 of 8 bytes, leaving the 2 that each reorder must keep.
  for (const SubIndexInfo& info : {kStateBit, kModeDisplay, kControlBit})
    ASSERT_EQ(DragChip(PaletteChip(info), {IntoFreeSpace(first_)}), Qt::MoveAction);
  ASSERT_EQ(first_->availableBytes, 2);
  QList<DraggableWidget*> chips = Chips(first_);
  DraggableWidget* a = chips[0];
  DraggableWidget* b = chips[1];
  DraggableWidget* c = chips[2];

  // a to the right of c's centre: b, c, a.
  EXPECT_EQ(DragChip(a, {{first_, c->geometry().center() + QPoint(6, 0)}}), Qt::MoveAction);
  EXPECT_EQ(Chips(first_), QList<DraggableWidget*>({b, c, a})) << "the chips themselves stay";
  EXPECT_EQ(first_->availableBytes, 2);
  Settle();
  // a to the left of b's centre: a, b, c again.
  EXPECT_EQ(DragChip(a, {{first_, b->geometry().center() - QPoint(6, 0)}}), Qt::MoveAction);
  EXPECT_EQ(Chips(first_), QList<DraggableWidget*>({a, b, c}));
  EXPECT_EQ(first_->availableBytes, 2);
  // The property is read after the drag to confirm that no reorder marker is left on the chip for
  // a later drag.
  EXPECT_FALSE(a->property("internalMoveHandled").toBool()) << "cleared once the drag ended";
}

// With all 8 bytes used, moving the first chip after the last must still be accepted. This shows
// that a reorder is not counted as a new entry needing room.
TEST_F(PdoMappingPage, AFullContainerCanStillBeReordered) {
  for (const SubIndexInfo& info : {kStateBit, kModeDisplay, kControlBit, kControlMode})
    ASSERT_EQ(DragChip(PaletteChip(info), {IntoFreeSpace(first_)}), Qt::MoveAction);
  ASSERT_EQ(first_->availableBytes, 0);
  QList<DraggableWidget*> chips = Chips(first_);
  EXPECT_EQ(DragChip(chips[0], {{first_, chips[3]->geometry().center() + QPoint(6, 0)}}), Qt::MoveAction);
  EXPECT_EQ(Names(first_->getValidWidgetsSubIndexInfo(nullptr)),
            QStringList({"Control Mode Display", "Control Bit", "Control Mode", "State Bit"}));
  EXPECT_EQ(first_->availableBytes, 0);
}

// Passing a chip to getValidWidgetsSubIndexInfo leaves that chip's entry out, and the others keep
// their order. Passing null lists all of them.
TEST_F(PdoMappingPage, ReadBackLeavesOutTheExcludedChip) {
  for (const SubIndexInfo& info : {kStateBit, kModeDisplay, kErrorRegister})
    ASSERT_EQ(DragChip(PaletteChip(info), {IntoFreeSpace(first_)}), Qt::MoveAction);
  const QList<DraggableWidget*> chips = Chips(first_);
  EXPECT_EQ(Names(first_->getValidWidgetsSubIndexInfo(chips[1])),
            QStringList({"State Bit", "Error register"}));
  EXPECT_EQ(first_->getValidWidgetsSubIndexInfo(nullptr).size(), 3);
}

// ---- drags that must not become mapping entries ----

TEST_F(PdoMappingPage, RefusesWhatCannotBeMapped) {
  // The 1-byte error register leaves 7 bytes free; every refused case below must leave exactly
  // that.
  ASSERT_EQ(DragChip(PaletteChip(kErrorRegister), {IntoFreeSpace(first_)}), Qt::MoveAction);
  DraggableWidget* owner = PaletteChip(kStateBit);  // a chip as the source of the hand-made payloads
  DraggableWidget* device_name = PaletteChip(kDeviceName);
  DraggableWidget* flag = PaletteChip(kFlag);
  QLabel stranger(QStringLiteral("not a chip"), &page_);
  const QByteArray valid = WriteSubIndexInfoPayload(kPosition);

  // This check runs inside the drag loop while the cursor is over the container. A refused drag
  // must never switch to the highlight style.
  const auto unchanged_style = [this] { EXPECT_EQ(first_->styleSheet(), kRestStyle); };
  const auto payload_from = [&](QObject* source, const QByteArray& payload) {
    // Builds a raw QDrag with the chip MIME type and the given bytes from `source`, driven along
    // the same path as a chip drag. Wrong sources and malformed payloads are checked through the
    // same drop handling.
    return [&, source, payload]() -> Qt::DropAction {
      const auto start = [source, payload]() -> Qt::DropAction {
        auto* drag = new QDrag(source);
        auto* mime = new QMimeData;
        mime->setData(kSubIndexInfoMimeType, payload);
        drag->setMimeData(mime);
        return drag->exec(Qt::MoveAction);
      };
      return RunDrag(start, {IntoFreeSpace(first_, unchanged_style)});
    };
  };
  const auto chip = [&](DraggableWidget* source) {
    return [&, source]() { return DragChip(source, {IntoFreeSpace(first_, unchanged_style)}); };
  };

  struct Case {
    const char* why;
    std::function<Qt::DropAction()> run;
  };
  const Case cases[] = {
      {"a valid payload from a widget that is not a chip", payload_from(&stranger, valid)},
      {"a truncated payload", payload_from(owner, valid.chopped(3))},
      {"a payload with bytes left over", payload_from(owner, valid + QByteArray("xx"))},
      {"a String chip has no fixed size", chip(device_name)},
      {"an unknown type has no size", chip(flag)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.run(), Qt::IgnoreAction);
    EXPECT_EQ(first_->availableBytes, 7);
    EXPECT_EQ(Names(first_->getValidWidgetsSubIndexInfo(nullptr)), QStringList({"Error register"}));
    EXPECT_EQ(first_->styleSheet(), kRestStyle) << "a refused drag leaves the style as it was";
  }
  // A refused drag from the palette leaves the source chip where it was.
  EXPECT_TRUE(device_name->isVisible()) << "palette chips stay";
}

// ---- the container's look during a drag ----

TEST_F(PdoMappingPage, HighlightsWhileAnAcceptedDragIsOver) {
  DraggableWidget* position = PaletteChip(kPosition);
  QStringList seen;
  // The first call also saves a screenshot while the highlight is showing.
  const auto record = [&] {
    seen.append(first_->styleSheet());
    if (seen.size() == 1)
      page_.grab().save(jz::test::ArtifactsFolder() + QStringLiteral("/pdo_mapping_drag_over.png"));
  };
  EXPECT_EQ(DragChip(position, {IntoFreeSpace(first_, record),
                                {background_, QPoint(30, 30), record},
                                IntoFreeSpace(first_, record)}),
            Qt::MoveAction);
  // Entering the container highlights it, moving over the background restores the rest style, and
  // entering again highlights it once more. The drop that follows leaves the rest style and uses 4
  // bytes.
  EXPECT_EQ(seen, QStringList({kHighlightStyle, kRestStyle, kHighlightStyle})) << "after enter, leave, enter";
  EXPECT_EQ(first_->styleSheet(), kRestStyle) << "after the drop";
  EXPECT_EQ(first_->availableBytes, 4);
}

}  // namespace
