object CodesModule: TDataModule
  OldCreateOrder = False
  Left = 200
  Top = 120
  Height = 300
  Width = 420
  object DailyCode: TKestrane
    CodeLength = 6
    Date = 45000.0
    Key = 424242
    Left = 24
    Top = 24
  end
  object MonthlyCode: TKestrane
    CodeLength = 8
    Date = 45000.0
    Key = 1717
    Left = 104
    Top = 24
  end
  object YearlyCode: TKestrane
    Date = 45000.0
    Key = 987654321
    Left = 184
    Top = 24
  end
end
