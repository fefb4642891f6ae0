-- One index for every count the dashboard makes of the runs, instead of two: since the day sums the pages
-- count past days from run_days, and the runs they still read are counted by day, family and result (in
-- this index's order, without a sort) or by remote and family (from this index alone, without the rows).
-- Each programming run an exchange stores then adds two index entries, not three.
DROP INDEX remote_runs_kind_day_family;
DROP INDEX remote_runs_kind_day;
CREATE INDEX remote_runs_kind_day ON remote_runs (kind, day, family, result, remote_id);
