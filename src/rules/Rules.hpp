#pragma once
// The board rules in one include, and how the game's components sit on them.
//
// One rules::Board per table holds every square's pawn list, every pawn and every seat; the
// components keep their own fields and scene objects and ask the board for every rule:
//
//   LudoPathObjectController  <-> board.squares[id]        (pawns in order of arrival,
//                                                           isProtectedPlace)
//   LudoPawnController        <-> board.pawns[MakePawnId(playerIndex, index)]
//       CheckIfCanMove / CheckIfCanMoveForAutoRollDice     CanMove (highlighting stays with
//                                                          the component)
//       GetMoveScore                                       GetMoveScore
//       MakeMove / MakeMovePC  (both pawns of a joint)     StartMove: animate start.squares hops
//       MoveBySteps / GoToStartPosition (one pawn)         BeginWalk / LeaveYard
//       MoveFinished (last step of each walking pawn)      Arrive(board, pawn, countHome), with
//                                                          countHome = myTurn || current seat
//                                                          is a bot; act on the result: send
//                                                          result.captured to the yard, swap
//                                                          pawn tops on jointFormed/jointSplit,
//                                                          respread, home sound, FinishedGame
//                                                          on seatFinished, nextShotPossible on
//                                                          extraRoll
//       GoToInitPosition                                   SendToYard (takes the partner along)
//       RepositionPawns                                    SpreadPawns
//   PlayerObject.canEnterHome / finishedPawns  <-> board.seats[seat]
//   GameManager.needToKillOpponentToEnterHome  <-> board.needToKillOpponentToEnterHome
//   LudoGameController
//       HighlightPawnsToMove: the sixes                    ApplySixRule (SixStepsCount,
//                                                          nextShotPossible, third six)
//       HighlightPawnsToMove: the choice                   ChooseMove (botPawns = movable,
//                                                          MainpossiblePawns, MainlastPawn,
//                                                          the forced pawn), BotPick for a bot
//   GameDiceController.RollDice: top face              MaxTapRoll
//   PlayFabManager.generateBotMoves / extractBotMoves  GenerateBotScript / ParseBotScript;
//                                                      entries by BotScriptIndex
//
// Board places and seats: seat s walks the path of board place board.seats[s].place (two seats
// sit on places 0 and 2). Screen positions of squares and yards are in scenes/BoardGeometry.hpp.
#include "rules/Board.hpp"
#include "rules/BoardPaths.hpp"
#include "rules/BotScript.hpp"
#include "rules/Choice.hpp"
#include "rules/Dice.hpp"
#include "rules/Move.hpp"
#include "rules/MoveCheck.hpp"
#include "rules/Spread.hpp"
#include "rules/Types.hpp"
