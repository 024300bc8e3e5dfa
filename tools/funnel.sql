-- The funnel report's numbers, as SQL that runs unchanged on the collector's SQLite database
-- and on ClickHouse (clickhouse/schema.sql). Both offer the relation funnel_events, one row per
-- event with repeats removed:
--   player  the install id (the session for events from before events carried one)
--   name    the event's name
--   level   "level_number", 0 when the event has none
--   ring    "ring", 0 when the event has none
--   cannon  "cannon_type", '' when the event has none
-- tools/report.py runs each query by its name and only draws and formats the results.
-- Integer ratios are left to the reader: "/" divides whole numbers on SQLite, not on ClickHouse.

-- name: players
SELECT count(DISTINCT player) AS players FROM funnel_events;

-- name: totals
SELECT name, count(*) AS events FROM funnel_events GROUP BY name ORDER BY name;

-- name: per_level
SELECT level, started, finished, failed, shields, revives,
       CASE WHEN finished > 0 THEN (finished + failed) * 1.0 / finished ELSE NULL END
         AS attempts_per_finish
FROM (SELECT level,
             sum(CASE WHEN name = 'STARTLEVEL' THEN 1 ELSE 0 END) AS started,
             sum(CASE WHEN name = 'LEVELFINISHED' THEN 1 ELSE 0 END) AS finished,
             sum(CASE WHEN name = 'LEVELFAILED' THEN 1 ELSE 0 END) AS failed,
             sum(CASE WHEN name = 'SHIELDUSED' THEN 1 ELSE 0 END) AS shields,
             sum(CASE WHEN name = 'RECOVERED' THEN 1 ELSE 0 END) AS revives
      FROM funnel_events
      WHERE level >= 1
        AND name IN ('STARTLEVEL', 'LEVELFINISHED', 'LEVELFAILED', 'SHIELDUSED', 'RECOVERED')
      GROUP BY level) AS per
ORDER BY level;

-- name: fail_rings
SELECT level, ring, count(*) AS fails
FROM funnel_events
WHERE name = 'LEVELFAILED' AND level >= 1 AND ring >= 1
GROUP BY level, ring
ORDER BY level, fails DESC, ring;

-- name: cannons
SELECT cannon, count(*) AS times
FROM funnel_events
WHERE name = 'SELECTCANNON' AND cannon <> ''
GROUP BY cannon
ORDER BY times DESC, cannon;

-- A player's furthest level: the highest level of an attempt event, or the one after a level
-- finished (up to 100); 0 for a player who never broke a piece.
-- name: furthest
SELECT furthest, count(*) AS players
FROM (SELECT player,
             max(CASE WHEN name = 'LEVELFINISHED' AND level >= 1 AND level < 100 THEN level + 1
                      WHEN level >= 1 AND name IN ('STARTLEVEL', 'LEVELFINISHED', 'LEVELFAILED',
                                                   'SHIELDUSED', 'RECOVERED') THEN level
                      ELSE 0 END) AS furthest
      FROM funnel_events
      GROUP BY player) AS per_player
GROUP BY furthest
ORDER BY furthest;
