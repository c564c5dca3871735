#!/usr/bin/env python3
"""How smoothly a window's pictures move, from its frame trace (`--frame-trace FILE`).

    scripts/motion_stats.py TRACE [--skip SECONDS] [--rest-frames N]

For balls (textures/ball/...) and bases (textures/base) it prints, over the frames in which they
move: how many distinct places a second the screen shows them at, against the frame rate, how
long one place stays on screen at most, and how much the pace changes from one frame to the next
(the speed over a frame against the speed over the frame before, both at 45 pixels a second or more). A picture that
does not move for more than N frames in a row (default 4) is taken to stand still there and is
left out; a shorter pause between two moves is a hold. Smooth motion: distinct places a second
equal to the frame rate, every place on screen for one frame, an even pace.
"""
import argparse
import math
import statistics
import sys

KINDS = (("balls", lambda name: name.startswith("textures/ball/")), ("bases", lambda name: name == "textures/base"))
MOVED_PIXELS = 0.01
# The pace is compared only between frames that both move at least this fast (pixels a second): the
# last pixel of a camera closing in on its base is no motion an eye follows.
PACE_PIXELS_PER_SECOND = 45.0


def read_trace(path, skip):
    """Frames as (seconds, {key: (x, y)}), the first `skip` seconds left out."""
    frames = []
    with open(path, encoding="utf-8") as f:
        for line_no, line in enumerate(f, 1):
            if line.startswith("#") or not line.strip():
                continue
            parts = line.split()
            if (len(parts) - 1) % 3 != 0:
                sys.exit(f"motion_stats: {path}:{line_no}: a frame line is seconds, then picture@object x y triples")
            t = float(parts[0])
            if t < skip:
                continue
            places = {}
            for i in range(1, len(parts), 3):
                places[parts[i]] = (float(parts[i + 1]), float(parts[i + 2]))
            frames.append((t, places))
    return frames


def tracks(frames, wanted):
    """For every object, runs of consecutive frames that show it: lists of (seconds, x, y)."""
    open_tracks, done = {}, []
    for t, places in frames:
        seen = set()
        for key, (x, y) in places.items():
            if not wanted(key.split("@", 1)[0]):
                continue
            seen.add(key)
            open_tracks.setdefault(key, []).append((t, x, y))
        for key in [k for k in open_tracks if k not in seen]:
            done.append(open_tracks.pop(key))
    return done + list(open_tracks.values())


def motion(track_list, rest_frames):
    """Moves while moving, the seconds they span, and each place's stay on screen (frames, seconds).

    A place shown from frame i until the frame j at which the picture moves stays j - i frames;
    one that stays more than `rest_frames` + 1 is standing still and not counted.
    """
    moves, seconds, stays = 0, 0.0, []
    for track in track_list:
        place_start = 0
        for k in range(len(track) - 1):
            (_, x0, y0), (t1, x1, y1) = track[k], track[k + 1]
            if abs(x1 - x0) <= MOVED_PIXELS and abs(y1 - y0) <= MOVED_PIXELS:
                continue
            frames_held = k + 1 - place_start
            if frames_held <= rest_frames + 1:
                stay = t1 - track[place_start][0]
                stays.append((frames_held, stay))
                moves += 1
                seconds += stay
            place_start = k + 1
    return moves, seconds, stays


def pace_changes(track_list):
    """For every two frames in a row that both move: |speed change| / mean speed."""
    changes = []
    for track in track_list:
        speeds = [math.hypot(x1 - x0, y1 - y0) / (t1 - t0) if t1 > t0 else 0.0
                  for (t0, x0, y0), (t1, x1, y1) in zip(track, track[1:])]
        for a, b in zip(speeds, speeds[1:]):
            if min(a, b) > PACE_PIXELS_PER_SECOND:
                changes.append(abs(a - b) / ((a + b) / 2))
    return sorted(changes)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("trace")
    parser.add_argument("--skip", type=float, default=0.0, help="seconds at the start left out (warm-up)")
    parser.add_argument("--rest-frames", type=int, default=4, help="a longer pause is standing still, not a hold")
    args = parser.parse_args()
    frames = read_trace(args.trace, args.skip)
    if len(frames) < 2:
        sys.exit(f"motion_stats: {args.trace}: fewer than two frames")
    span = frames[-1][0] - frames[0][0]
    intervals = [b[0] - a[0] for a, b in zip(frames, frames[1:])]
    fps = (len(frames) - 1) / span
    print(f"{len(frames)} frames in {span:.1f} s: {fps:.1f} frames a second; frame interval median "
          f"{1000 * statistics.median(intervals):.1f} ms, longest {1000 * max(intervals):.1f} ms")
    result = [f"fps={fps:.1f}"]
    for kind, wanted in KINDS:
        track_list = tracks(frames, wanted)
        moves, seconds, stays = motion(track_list, args.rest_frames)
        if moves == 0 or seconds <= 0:
            print(f"{kind}: none moved")
            continue
        distinct = moves / seconds
        longest_frames = max((s[0] for s in stays), default=1)
        longest_ms = 1000 * max((s[1] for s in stays), default=0.0)
        held = sum(1 for s in stays if s[0] > 1)
        print(f"{kind}: {distinct:.1f} distinct places a second over {seconds:.1f} s of motion; "
              f"{held} of {len(stays)} places held longer than a frame, the longest {longest_frames} frames "
              f"({longest_ms:.0f} ms)")
        changes = pace_changes(track_list)
        median = 100 * changes[len(changes) // 2] if changes else 0.0
        p90 = 100 * changes[int(len(changes) * 0.9)] if changes else 0.0
        print(f"{kind}: the pace changes from one frame to the next by {median:.1f} % (median), "
              f"{p90:.1f} % (90th percentile)")
        result += [f"{kind}_distinct_per_s={distinct:.1f}", f"{kind}_longest_hold_frames={longest_frames}",
                   f"{kind}_held_places={held}/{len(stays)}", f"{kind}_pace_change_median={median:.1f}%"]
    print("RESULT " + " ".join(result))


if __name__ == "__main__":
    main()
