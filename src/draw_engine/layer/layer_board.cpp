/*
 * Supplies the document's base layer: painting only sets the canvas's coordinate space and clip
 * from the passed arguments, and the thumbnail is a plain checkerboard.
 */
#include "draw_engine/layer/layer_board.h"

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_thumbnail.h"

LayerBoard::LayerBoard(QSizeF boardSize) : Layer(LayerType::board) { setSize(boardSize); }

void LayerBoard::paint(CanvasPlus& canvas, const AffineTransform& boardAffine, QSizeF boardSize, LayerDrawOpt) {
  canvas.setCoordinate(Coordinate::drawBoard, {.boardAffine = &boardAffine, .clip = true, .drawBoardSize = boardSize});
}

void LayerBoard::updateThumbnail() { setThumbnail(checkerThumbnail()); }
